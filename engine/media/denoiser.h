// Noise reduction that holds no sound back. The gain of each frequency is
// estimated from the frame and the few milliseconds before it, and applied
// to the frame itself through a short minimum-phase filter: where the sound
// is strong the gain is near one and the filter near a bare impulse, so
// speech passes with next to no delay. (Block processing with overlap-add,
// as the usual preprocessors do it, holds each frame back by its overlap:
// a whole frame.)
#pragma once

#include <vector>

#include "media/fft.h"
#include "media/frame.h"

namespace kalvane::media {

class Denoiser {
 public:
  explicit Denoiser(int rate = kSampleRate);
  // One 20 ms frame at the rate, in place.
  void process(int16_t* pcm);

 private:
  void estimate_gains();
  void design_filter();

  size_t frame_, window_, taps_;
  Fft fft_;
  std::vector<float> input_;     // the last window_ input samples, newest last
  std::vector<float> analysis_;  // the analysis window
  // Minimum statistics over kMinWindows windows of kWindowFrames frames.
  static constexpr size_t kMinWindows = 8, kWindowFrames = 8;
  std::vector<float> smoothed_, window_min_, past_min_, gain_, last_snr_;
  size_t frames_in_window_ = 0, next_window_ = 0;
  std::vector<float> filter_, last_filter_;
  std::vector<Complex> spectrum_;
  bool started_ = false;
};

}  // namespace kalvane::media
