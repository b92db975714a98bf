// The engine's monotonic clock (steady_clock), in the lowest layer so that
// every layer reads the same one. Session code takes `now` as an argument
// and never reads it; the processing thread, the media and sound threads and
// the iaxc_* calls (under the engine lock) do.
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
