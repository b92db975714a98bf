/*
 * Reads the replacement clock under the mutex when one is set, else the steady clock, whose values
 * serve for differences only.
 */
#include "app/SteadyClock.h"

#include <chrono>
#include <utility>

int64_t SteadyClock::NowMs() const {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (test_) return test_();
  }
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SteadyClock::SetForTests(std::function<int64_t()> clock) {
  std::lock_guard<std::mutex> lock(mutex_);
  test_ = std::move(clock);
}
