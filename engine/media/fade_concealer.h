// Concealment for codecs without their own: repeat the last good frame while
// fading it out, so that a short loss is bridged and a long one goes silent.
#pragma once

#include <algorithm>

#include "media/frame.h"

namespace kalvane::media {

class FadeConcealer {
 public:
  // `frame`: samples in one frame at the codec's rate.
  explicit FadeConcealer(size_t frame = kFrameSamples) : n_(frame) {}

  // Remembers the last frame of good audio (the tail of `pcm`).
  void good(const int16_t* pcm, size_t n) {
    const auto end = last_.begin() + n_;
    if (n >= n_) {
      std::copy(pcm + n - n_, pcm + n, last_.begin());
    } else {
      std::copy(last_.begin() + n, end, last_.begin());
      std::copy(pcm, pcm + n, end - n);
    }
    lost_ = 0;
  }

  // Fills one frame.
  void conceal(int16_t* out) {
    // Gain falls linearly from 1 to 0 over kFadeFrames frames.
    for (size_t i = 0; i < n_; ++i) {
      const float t = (lost_ * n_ + i) / float(kFadeFrames * n_);
      const float gain = std::max(0.0f, 1.0f - t);
      out[i] = static_cast<int16_t>(last_[i] * gain);
    }
    if (lost_ < kFadeFrames) ++lost_;
  }

 private:
  static constexpr int kFadeFrames = 3;
  size_t n_;
  AnyFrame last_{};
  int lost_ = kFadeFrames;  // nothing good heard yet: conceal with silence
};

}  // namespace kalvane::media
