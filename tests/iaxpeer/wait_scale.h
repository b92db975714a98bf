// How long tests wait for something to happen: sanitizer builds run 5-20
// times slower, and their CI stages set KALVANE_TIMEOUT_SCALE so that every
// bounded wait grows with them.
#pragma once

#include <cstdlib>

namespace kalvane::test {

inline int ScaledWaitMs(int ms) {
  const char* value = std::getenv("KALVANE_TIMEOUT_SCALE");
  const int scale = value ? std::atoi(value) : 1;
  return scale > 1 ? ms * scale : ms;
}

}  // namespace kalvane::test
