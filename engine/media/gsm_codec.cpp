// GSM full rate through libgsm; 33 bytes per 20 ms. libgsm keeps one state
// per direction, so the encoder and the decoder each own a handle.
#include <gsm.h>

#include "media/codec.h"
#include "media/fade_concealer.h"

namespace kalvane::media {
namespace {

constexpr size_t kGsmFrameBytes = 33;

// Owns one libgsm state. gsm_create() can return null when memory runs out, so both codecs test h
// before use.
struct GsmHandle {
  struct Destroy {
    void operator()(gsm_state* g) const { gsm_destroy(g); }
  };
  std::unique_ptr<gsm_state, Destroy> h{gsm_create()};
};

class GsmEncoder : public Encoder {
 public:
  size_t encode(const int16_t* pcm, uint8_t* out, size_t cap) override {
    if (cap < kGsmFrameBytes || !g_.h) return 0;
    // gsm_encode() takes a non-const pointer to its own sample type, hence the copy.
    gsm_signal in[kFrameSamples];
    std::copy(pcm, pcm + kFrameSamples, in);
    gsm_encode(g_.h.get(), in, out);
    return kGsmFrameBytes;
  }

 private:
  GsmHandle g_;
};

class GsmDecoder : public Decoder {
 public:
  bool decode(const uint8_t* data, size_t len, std::vector<int16_t>& pcm) override {
    if (!g_.h) return false;
    bool any = false;
    // A payload may carry several frames: 66 bytes give two, and 70 also give two, the last 4
    // bytes being ignored.
    for (size_t off = 0; off + kGsmFrameBytes <= len; off += kGsmFrameBytes) {
      gsm_signal out[kFrameSamples];
      // A frame that libgsm rejects adds no samples, and the loop goes on with the next one.
      if (gsm_decode(g_.h.get(), const_cast<gsm_byte*>(data + off), out) != 0) continue;
      pcm.insert(pcm.end(), out, out + kFrameSamples);
      fade_.good(out, kFrameSamples);
      any = true;
    }
    // False when nothing was decoded, as with a payload shorter than one frame.
    return any;
  }
  // Leaves the libgsm state as the last decode left it.
  void conceal(int16_t* pcm) override { fade_.conceal(pcm); }

 private:
  GsmHandle g_;
  FadeConcealer fade_;
};

}  // namespace

std::unique_ptr<Encoder> make_gsm_encoder(const SpeexSettings&) {
  return std::make_unique<GsmEncoder>();
}
std::unique_ptr<Decoder> make_gsm_decoder(const SpeexSettings&) {
  return std::make_unique<GsmDecoder>();
}

}  // namespace kalvane::media
