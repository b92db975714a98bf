// Opus through libopus, coded from and decoded to 16 kHz in 20 ms packets.
// In-band FEC is on: each packet carries a coarse copy of the one before, so
// a lost packet can be rebuilt once the next has arrived; the expected loss
// that steers how much the encoder spends on it follows the measured loss.
// Without the next packet, Opus's own concealment fills the gap.
#include <opus.h>

#include "media/codec.h"

namespace kalvane::media {
namespace {

constexpr size_t kWideFrame = frame_samples(kWideRate);
constexpr int kComplexity = 8;  // of 10
// Room for the redundancy under loss on top of clear wideband speech; still
// less than G.711 or G.722 spend (see the loss benchmark for the trade).
constexpr int kBitRate = 48000;

class OpusEncoderImpl : public Encoder {
 public:
  OpusEncoderImpl() {
    int err = 0;
    st_ = opus_encoder_create(kWideRate, 1, OPUS_APPLICATION_VOIP, &err);
    if (err != OPUS_OK) st_ = nullptr;
    if (!st_) return;
    opus_encoder_ctl(st_, OPUS_SET_INBAND_FEC(1));
    opus_encoder_ctl(st_, OPUS_SET_PACKET_LOSS_PERC(0));
    opus_encoder_ctl(st_, OPUS_SET_DTX(0));
    opus_encoder_ctl(st_, OPUS_SET_COMPLEXITY(kComplexity));
    opus_encoder_ctl(st_, OPUS_SET_BITRATE(kBitRate));
    opus_encoder_ctl(st_, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
  }
  ~OpusEncoderImpl() override {
    if (st_) opus_encoder_destroy(st_);
  }
  OpusEncoderImpl(const OpusEncoderImpl&) = delete;
  OpusEncoderImpl& operator=(const OpusEncoderImpl&) = delete;

  size_t encode(const int16_t* pcm, uint8_t* out, size_t cap) override {
    if (!st_) return 0;
    const opus_int32 n =
        opus_encode(st_, pcm, static_cast<int>(kWideFrame), out, static_cast<opus_int32>(cap));
    // 1 byte is Opus's own "nothing to send" under DTX.
    return n > 1 ? static_cast<size_t>(n) : 0;
  }
  void set_expected_loss(int percent) override {
    if (st_)
      opus_encoder_ctl(
          st_, OPUS_SET_PACKET_LOSS_PERC(percent < 0 ? 0 : (percent > 100 ? 100 : percent)));
  }
  void set_dtx(bool on) override {
    if (st_) opus_encoder_ctl(st_, OPUS_SET_DTX(on ? 1 : 0));
  }

 private:
  OpusEncoder* st_ = nullptr;
};

class OpusDecoderImpl : public Decoder {
 public:
  OpusDecoderImpl() {
    int err = 0;
    st_ = opus_decoder_create(kWideRate, 1, &err);
    if (err != OPUS_OK) st_ = nullptr;
  }
  ~OpusDecoderImpl() override {
    if (st_) opus_decoder_destroy(st_);
  }
  OpusDecoderImpl(const OpusDecoderImpl&) = delete;
  OpusDecoderImpl& operator=(const OpusDecoderImpl&) = delete;

  bool decode(const uint8_t* data, size_t len, std::vector<int16_t>& pcm) override {
    if (!st_ || len == 0 || len > 1275 * 3) return false;
    // A packet holds at most 120 ms.
    constexpr int kMax = kWideRate * 120 / 1000;
    const size_t start = pcm.size();
    pcm.resize(start + kMax);
    const int n = opus_decode(st_, data, static_cast<opus_int32>(len), pcm.data() + start, kMax, 0);
    pcm.resize(start + static_cast<size_t>(n > 0 ? n : 0));
    return n > 0;
  }
  void conceal(int16_t* pcm) override {
    if (!st_ || opus_decode(st_, nullptr, 0, pcm, static_cast<int>(kWideFrame), 0) <= 0)
      std::fill(pcm, pcm + kWideFrame, 0);
  }
  bool has_redundancy() const override { return true; }
  bool recover(const uint8_t* next, size_t len, int16_t* pcm) override {
    if (!st_ || !next || len == 0) return false;
    return opus_decode(st_, next, static_cast<opus_int32>(len), pcm, static_cast<int>(kWideFrame),
                       1) == static_cast<int>(kWideFrame);
  }

 private:
  OpusDecoder* st_ = nullptr;
};

}  // namespace

std::unique_ptr<Encoder> make_opus_encoder(const SpeexSettings&) {
  return std::make_unique<OpusEncoderImpl>();
}
std::unique_ptr<Decoder> make_opus_decoder(const SpeexSettings&) {
  return std::make_unique<OpusDecoderImpl>();
}

}  // namespace kalvane::media
