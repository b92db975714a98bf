// The engine's one reading of the monotonic clock. Code takes `now` as an
// argument wherever it can; only the threads that drive it read the clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace kalvane {

inline int64_t monotonic_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline int64_t monotonic_ms() { return monotonic_us() / 1000; }

}  // namespace kalvane
