// Work queued from the engine's event callback for iaxcli's main thread, so
// that scripted reactions run in one place and in time order. The main thread
// sleeps on fd() until the next item is due or a new one arrives.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace kalvane::tools {

class Agenda {
 public:
  using Clock = std::chrono::steady_clock;

  Agenda();
  ~Agenda();
  Agenda(const Agenda &) = delete;
  Agenda &operator=(const Agenda &) = delete;

  // Thread-safe; wakes the thread waiting on fd().
  void at(long delay_ms, std::function<void()> fn);
  // Runs what is due at `now` and clears the wake-up.
  void run_due(Clock::time_point now = Clock::now());
  // The earliest item's time; Clock::time_point::max() when there is none.
  Clock::time_point next() const;
  // Readable after at() until run_due().
  int fd() const { return wake_fd_; }

 private:
  struct Item {
    Clock::time_point when;
    std::function<void()> fn;
  };
  mutable std::mutex mutex_;
  std::vector<Item> items_;
  int wake_fd_ = -1;
};

// poll()'s timeout for sleeping from `now` until `until`: -1 for max().
int timeout_until(Agenda::Clock::time_point until, Agenda::Clock::time_point now);

}  // namespace kalvane::tools
