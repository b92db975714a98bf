// Notices that the system resumed from a suspend: from logind's
// PrepareForSleep(false) signal on the system bus, or, without a bus, from
// the wall clock or the boot-time clock jumping against the monotonic
// clock (which stands still while the system sleeps). Runs a thread of its
// own; the engine polls take_resumed().
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "transport/udp_socket.h"

namespace kalvane::api {

// Compares successive readings of three clocks (milliseconds each).
class ClockJumpDetector {
 public:
  static constexpr int64_t kJumpMs = 5000;
  // True when, since the last sample, the boot-time or the wall clock moved
  // more than kJumpMs further than the monotonic clock.
  bool sample(int64_t monotonic, int64_t boottime, int64_t realtime);

 private:
  bool started_ = false;
  int64_t boot_offset_ = 0;
  int64_t wall_offset_ = 0;
};

class ResumeWatch {
 public:
  static constexpr int kClockCheckMs = 4000;

  explicit ResumeWatch(std::function<void()> notify);
  ~ResumeWatch();  // stops the thread
  ResumeWatch(const ResumeWatch&) = delete;
  ResumeWatch& operator=(const ResumeWatch&) = delete;

  void start();
  // True once after each resume.
  bool take_resumed() { return resumed_.exchange(false); }

 private:
  void run();
  void resume();

  std::function<void()> notify_;
  transport::FileDescriptor stop_fd_;
  std::thread thread_;
  std::atomic<bool> resumed_{false};
};

}  // namespace kalvane::api
