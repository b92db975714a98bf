// Converts a stream of 20 ms frames between 8 and 16 kHz, one frame in for
// one frame out, keeping the filter's state between frames so the seams are
// inaudible. Allocates only when the pair of rates changes.
#pragma once

#include <speex/speex_resampler.h>

#include <algorithm>
#include <array>
#include <memory>

#include "media/frame.h"

namespace kalvane::media {

class FrameResampler {
 public:
  // `out` gets frame_samples(to) samples of the frame_samples(from) in `in`.
  void convert(const int16_t* in, int from, int16_t* out, int to) {
    const size_t n_in = frame_samples(from), n_out = frame_samples(to);
    if (from == to) {
      std::copy(in, in + n_in, out);
      return;
    }
    if (!st_ || from != from_ || to != to_) {
      int err = 0;
      st_.reset(speex_resampler_init(1, from, to, kQuality, &err));
      from_ = from;
      to_ = to;
      // Start with the filter's delay already in hand, so every frame out
      // is whole from the first.
      fill_ = static_cast<size_t>(st_ ? speex_resampler_get_output_latency(st_.get()) : 0);
      fill_ = std::min(fill_, n_out);
      std::fill(fifo_.begin(), fifo_.begin() + fill_, 0);
      if (st_) speex_resampler_skip_zeros(st_.get());
    }
    if (st_) {
      spx_uint32_t in_len = static_cast<spx_uint32_t>(n_in);
      spx_uint32_t out_len = static_cast<spx_uint32_t>(fifo_.size() - fill_);
      speex_resampler_process_int(st_.get(), 0, in, &in_len, fifo_.data() + fill_, &out_len);
      fill_ += out_len;
    }
    const size_t take = std::min(n_out, fill_);
    std::copy(fifo_.begin(), fifo_.begin() + take, out);
    std::fill(out + take, out + n_out, 0);
    std::copy(fifo_.begin() + take, fifo_.begin() + fill_, fifo_.begin());
    fill_ -= take;
  }

 private:
  struct Destroy {
    void operator()(SpeexResamplerState* s) const { speex_resampler_destroy(s); }
  };
  static constexpr int kQuality = 5;  // of 10
  std::unique_ptr<SpeexResamplerState, Destroy> st_;
  int from_ = 0, to_ = 0;
  std::array<int16_t, 4 * kMaxFrameSamples> fifo_{};
  size_t fill_ = 0;
};

}  // namespace kalvane::media
