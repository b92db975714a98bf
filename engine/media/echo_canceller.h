// Echo cancellers for the microphone path: what the speaker played, heard
// again by the microphone, taken out of the microphone's frame.
#pragma once

#include <cstdint>
#include <memory>

#include "media/frame.h"

namespace kalvane::media {

enum class Suppression { low, moderate, high };

class EchoCanceller {
 public:
  virtual ~EchoCanceller() = default;
  // One 20 ms frame at the canceller's rate: `mic` in place, `played` what
  // went to the speaker during the last frame.
  virtual void process(int16_t* mic, const int16_t* played) = 0;
};

// The adaptive filter of speexdsp with its preprocessor's residual echo
// suppression, `tail_ms` of echo path.
std::unique_ptr<EchoCanceller> make_speex_canceller(int rate, int tail_ms = 128);
struct WebrtcOptions {
  // How hard the residual echo is suppressed: harder takes more of the near
  // end with it while both talk.
  Suppression suppression = Suppression::moderate;
  // Hold the reference back by the echo path's bulk delay, found from the
  // signals, before the canceller's own delay search.
  bool align = true;
  // Take a low-suppression twin's output while the near end talks (the
  // output keeps much of what the microphone heard). Off in calls: an echo
  // the filter cannot follow (one arriving with the reference) passes for
  // near-end talk.
  bool ease_in_double_talk = false;
};
// The WebRTC audio-processing canceller (delay-agnostic, extended filter),
// with nothing else of that library switched on.
std::unique_ptr<EchoCanceller> make_webrtc_canceller(int rate, const WebrtcOptions& options = {});

}  // namespace kalvane::media
