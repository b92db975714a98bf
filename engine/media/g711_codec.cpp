// G.711 as codec objects: one byte per sample, fade-out concealment.
#include "media/codec.h"
#include "media/fade_concealer.h"
#include "media/g711.h"

namespace kalvane::media {
namespace {

// The conversion function is a template argument, so one class body serves both laws.
template <uint8_t (*Encode)(int16_t)>
class G711Encoder : public Encoder {
 public:
  size_t encode(const int16_t* pcm, uint8_t* out, size_t cap) override {
    // Refuses a buffer that cannot hold a whole frame instead of writing part of one.
    if (cap < kFrameSamples) return 0;
    for (size_t i = 0; i < kFrameSamples; ++i) out[i] = Encode(pcm[i]);
    return kFrameSamples;
  }
};

template <int16_t (*Decode)(uint8_t)>
class G711Decoder : public Decoder {
 public:
  bool decode(const uint8_t* data, size_t len, std::vector<int16_t>& pcm) override {
    if (len == 0) return false;
    // Decoded samples are appended to what pcm already holds. The position is kept as an index
    // because resize() may move the storage.
    const size_t start = pcm.size();
    pcm.resize(start + len);
    for (size_t i = 0; i < len; ++i) pcm[start + i] = Decode(data[i]);
    // Restarts the fade from the newest audio, whatever the payload's length.
    fade_.good(pcm.data() + start, len);
    return true;
  }
  // Writes kFrameSamples samples, the concealer's default, so the buffer must have room for them;
  // before the first decode they are zeros.
  void conceal(int16_t* pcm) override { fade_.conceal(pcm); }

 private:
  FadeConcealer fade_;
};

}  // namespace

std::unique_ptr<Encoder> make_ulaw_encoder(const SpeexSettings&) {
  return std::make_unique<G711Encoder<g711::linear_to_ulaw>>();
}
std::unique_ptr<Decoder> make_ulaw_decoder(const SpeexSettings&) {
  return std::make_unique<G711Decoder<g711::ulaw_to_linear>>();
}
std::unique_ptr<Encoder> make_alaw_encoder(const SpeexSettings&) {
  return std::make_unique<G711Encoder<g711::linear_to_alaw>>();
}
std::unique_ptr<Decoder> make_alaw_decoder(const SpeexSettings&) {
  return std::make_unique<G711Decoder<g711::alaw_to_linear>>();
}

}  // namespace kalvane::media
