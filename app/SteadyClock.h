// A steady clock in milliseconds that a test can replace, for the limits
// that count attempts over time (intercom codes, link hand-overs).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

class SteadyClock {
 public:
  int64_t NowMs() const;
  // Null goes back to the real clock.
  void SetForTests(std::function<int64_t()> clock);

 private:
  mutable std::mutex mutex_;
  std::function<int64_t()> test_;
};
