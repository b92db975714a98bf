// Conversion between a sound card's own rate and the engine's frames (8 or
// 16 kHz), for cards that cannot run at the engine's rate. Safe in a
// real-time callback: no allocation after construction.
#pragma once

#include <speex/speex_resampler.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "sound/frame.h"

namespace kalvane::audio {

class RateConverter {
 public:
  // `device_rate`: samples per second on the card's side; `media_rate`: on
  // the engine's.
  explicit RateConverter(int device_rate, int media_rate = sound::kSampleRate);
  int device_rate() const { return rate_; }
  // Samples of one 20 ms period at the device rate.
  size_t period() const { return static_cast<size_t>(rate_) * sound::kFrameMs / 1000; }

  // Capture: takes `n` card samples; calls push(frame) for each engine
  // frame completed.
  template <typename Push>
  void capture(const int16_t* in, size_t n, Push push) {
    while (n > 0) {
      spx_uint32_t in_len = static_cast<spx_uint32_t>(n);
      spx_uint32_t out_len = static_cast<spx_uint32_t>(down_buf_.size() - down_fill_);
      speex_resampler_process_int(down_.get(), 0, in, &in_len, down_buf_.data() + down_fill_,
                                  &out_len);
      down_fill_ += out_len;
      in += in_len;
      n -= in_len;
      while (down_fill_ >= frame_) {
        push(down_buf_.data());
        std::copy(down_buf_.begin() + frame_, down_buf_.begin() + down_fill_, down_buf_.begin());
        down_fill_ -= frame_;
      }
      if (in_len == 0 && out_len == 0) break;
    }
  }

  // Playback: fills `n` card samples, calling pop(frame) for each engine
  // frame it needs (pop leaves silence when it has none).
  template <typename Pop>
  void playback(int16_t* out, size_t n, Pop pop) {
    while (up_fill_ < n) {
      sound::AnyFrame f{};
      pop(f.data());
      spx_uint32_t in_len = static_cast<spx_uint32_t>(frame_);
      spx_uint32_t out_len = static_cast<spx_uint32_t>(up_buf_.size() - up_fill_);
      speex_resampler_process_int(up_.get(), 0, f.data(), &in_len, up_buf_.data() + up_fill_,
                                  &out_len);
      up_fill_ += out_len;
      if (out_len == 0) break;
    }
    const size_t take = std::min(n, up_fill_);
    std::copy(up_buf_.begin(), up_buf_.begin() + take, out);
    std::fill(out + take, out + n, 0);
    std::copy(up_buf_.begin() + take, up_buf_.begin() + up_fill_, up_buf_.begin());
    up_fill_ -= take;
  }

 private:
  struct Destroy {
    void operator()(SpeexResamplerState* s) const { speex_resampler_destroy(s); }
  };
  int rate_;
  size_t frame_;  // samples of one engine frame
  std::unique_ptr<SpeexResamplerState, Destroy> down_, up_;
  std::array<int16_t, 1024> down_buf_{};
  size_t down_fill_ = 0;
  std::array<int16_t, 8192> up_buf_{};
  size_t up_fill_ = 0;
};

inline RateConverter::RateConverter(int device_rate, int media_rate)
    : rate_(device_rate), frame_(sound::frame_samples(media_rate)) {
  int err = 0;
  constexpr int kQuality = 4;  // of 10: clean speech at modest cost
  down_.reset(speex_resampler_init(1, device_rate, media_rate, kQuality, &err));
  up_.reset(speex_resampler_init(1, media_rate, device_rate, kQuality, &err));
  speex_resampler_skip_zeros(down_.get());
}

}  // namespace kalvane::audio
