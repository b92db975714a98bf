// G.722 at 64 kbit/s through libspandsp: 16 kHz audio, one byte per two
// samples, so 160 bytes per 20 ms. The codec has no concealment of its own;
// lost frames fade out.
// The library's headers need the fixed-width types and telephony.h first.
// clang-format off
#include <stdint.h>
#include <spandsp/telephony.h>
#include <spandsp/g722.h>
// clang-format on

#include "media/codec.h"
#include "media/fade_concealer.h"

namespace kalvane::media {
namespace {

constexpr int kBitRate = 64000;
constexpr size_t kWideFrame = frame_samples(kWideRate);
constexpr size_t kPayload = kWideFrame / 2;

class G722Encoder : public Encoder {
 public:
  G722Encoder() : st_(g722_encode_init(nullptr, kBitRate, 0)) {}
  ~G722Encoder() override {
    if (st_) g722_encode_free(st_);
  }
  G722Encoder(const G722Encoder&) = delete;
  G722Encoder& operator=(const G722Encoder&) = delete;
  size_t encode(const int16_t* pcm, uint8_t* out, size_t cap) override {
    if (!st_ || cap < kPayload) return 0;
    const int n = g722_encode(st_, out, pcm, static_cast<int>(kWideFrame));
    return n > 0 ? static_cast<size_t>(n) : 0;
  }

 private:
  g722_encode_state_t* st_;
};

class G722Decoder : public Decoder {
 public:
  G722Decoder() : st_(g722_decode_init(nullptr, kBitRate, 0)), fade_(kWideFrame) {}
  ~G722Decoder() override {
    if (st_) g722_decode_free(st_);
  }
  G722Decoder(const G722Decoder&) = delete;
  G722Decoder& operator=(const G722Decoder&) = delete;
  bool decode(const uint8_t* data, size_t len, std::vector<int16_t>& pcm) override {
    // A payload longer than a few frames is not G.722 from a phone.
    if (!st_ || len == 0 || len > 8 * kPayload) return false;
    const size_t start = pcm.size();
    pcm.resize(start + 2 * len);
    const int n = g722_decode(st_, pcm.data() + start, data, static_cast<int>(len));
    pcm.resize(start + static_cast<size_t>(n > 0 ? n : 0));
    if (n <= 0) return false;
    fade_.good(pcm.data() + start, static_cast<size_t>(n));
    return true;
  }
  void conceal(int16_t* pcm) override { fade_.conceal(pcm); }

 private:
  g722_decode_state_t* st_;
  FadeConcealer fade_;
};

}  // namespace

std::unique_ptr<Encoder> make_g722_encoder(const SpeexSettings&) {
  return std::make_unique<G722Encoder>();
}
std::unique_ptr<Decoder> make_g722_decoder(const SpeexSettings&) {
  return std::make_unique<G722Decoder>();
}

}  // namespace kalvane::media
