// Concealment for codecs without their own: repeat the last good frame while
// fading it out, so that a short loss is bridged and a long one goes silent.
#pragma once

#include <algorithm>

#include "media/frame.h"

namespace kalvane::media {

class FadeConcealer {
 public:
  // Remembers the last frame of good audio (the tail of `pcm`).
  void good(const int16_t* pcm, size_t n) {
    if (n >= kFrameSamples) {
      std::copy(pcm + n - kFrameSamples, pcm + n, last_.begin());
    } else {
      std::copy(last_.begin() + n, last_.end(), last_.begin());
      std::copy(pcm, pcm + n, last_.end() - n);
    }
    lost_ = 0;
  }

  void conceal(Frame& out) {
    // Gain falls linearly from 1 to 0 over kFadeFrames frames.
    for (size_t i = 0; i < kFrameSamples; ++i) {
      const float t = (lost_ * kFrameSamples + i) / float(kFadeFrames * kFrameSamples);
      const float gain = std::max(0.0f, 1.0f - t);
      out[i] = static_cast<int16_t>(last_[i] * gain);
    }
    if (lost_ < kFadeFrames) ++lost_;
  }

 private:
  static constexpr int kFadeFrames = 3;
  Frame last_{};
  int lost_ = kFadeFrames;  // nothing good heard yet: conceal with silence
};

}  // namespace kalvane::media
