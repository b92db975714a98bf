// The microphone side of a frame: gain, echo cancellation, noise reduction,
// gain control and the decision whether the frame is speech worth sending.
#pragma once

#include <memory>

#include "media/frame.h"

namespace kalvane::media {

// The filter bits; the values of the C interface's IAXC_FILTER_*.
namespace filter {
inline constexpr int kDenoise = 1;
inline constexpr int kAgc = 2;
inline constexpr int kEcho = 4;
inline constexpr int kAagc = 8;
inline constexpr int kComfortNoise = 16;  // sent in silence (media_engine.cpp)
}  // namespace filter

class InputProcessor {
 public:
  struct Result {
    float level_db;  // after gain and filters
    bool voice;      // send it (false: silence)
  };

  InputProcessor();
  ~InputProcessor();
  InputProcessor(const InputProcessor&) = delete;
  InputProcessor& operator=(const InputProcessor&) = delete;

  // Filter mask (filter::*) and silence threshold in dB: -99 or lower
  // sends everything, positive switches to voice-activity detection. The
  // filters run at `rate` (8000 or 16000); a new rate starts them afresh.
  void configure(int filters, float silence_threshold, int rate = kSampleRate);
  // One frame at the configured rate. `played` is what went to the speaker
  // during the last frame (the echo).
  Result process(int16_t* pcm, const int16_t* played, float input_gain);
  Result process(Frame& pcm, const Frame& played, float input_gain) {
    return process(pcm.data(), played.data(), input_gain);
  }
  float analog_gain() const { return aagc_gain_; }

 private:
  struct Dsp;
  void analog_agc(const int16_t* pcm, float level_db, bool voice);

  std::unique_ptr<Dsp> dsp_;
  int filters_ = -1;
  int rate_ = kSampleRate;
  size_t n_ = kFrameSamples;
  float threshold_ = -99.0f;
  float aagc_gain_ = 1.0f;
  bool aagc_on_ = false;
  int loud_frames_ = 0, quiet_frames_ = 0;
  int hangover_ = 0;
};

}  // namespace kalvane::media
