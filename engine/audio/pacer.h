// Real-time pacing for drivers without a sound card clock: how many frames are
// due at a given moment, catching up after a short stall but not a long one.
#pragma once

#include <cstdint>

namespace kalvane::audio {

class Pacer {
 public:
  explicit Pacer(int64_t start_us, int64_t period_us = 20000, int max_catch_up = 5)
      : next_(start_us), period_(period_us), max_catch_up_(max_catch_up) {}

  // Frames to produce now; afterwards next_deadline() is the time to wake.
  int due(int64_t now_us) {
    if (now_us < next_) return 0;
    int64_t n = (now_us - next_) / period_ + 1;
    if (n > max_catch_up_) {
      // Too far behind (suspended, debugger): skip the lost time.
      next_ += (n - max_catch_up_) * period_;
      n = max_catch_up_;
    }
    next_ += n * period_;
    return static_cast<int>(n);
  }
  int64_t next_deadline() const { return next_; }

 private:
  int64_t next_;
  int64_t period_;
  int max_catch_up_;
};

}  // namespace kalvane::audio
