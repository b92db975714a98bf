// Comfort noise: white noise at a level given in -dBov, as IAX2 CNG frames
// carry it, to fill the far end's silences.
#pragma once

#include <cmath>
#include <cstdint>

#include "media/frame.h"

namespace kalvane::media {

class ComfortNoise {
 public:
  void set_level(int minus_dbov) { level_ = minus_dbov; }
  void generate(Frame& out) { generate(out.data(), out.size()); }
  void generate(int16_t* out, size_t n) {
    // Uniform noise of this RMS spans +-rms*sqrt(3).
    const double rms = 32767.0 * std::pow(10.0, -level_ / 20.0);
    const double span = rms * 1.7320508;
    for (size_t i = 0; i < n; ++i) {
      seed_ = seed_ * 1664525u + 1013904223u;
      const double u = (seed_ >> 8) / double(1u << 24) * 2.0 - 1.0;
      out[i] = saturate(static_cast<int32_t>(u * span));
    }
  }

 private:
  int level_ = 127;
  uint32_t seed_ = 12345;
};

// The level of a frame in -dBov for a CNG frame, 0 (loud) to 127 (silent).
inline int cng_level(float level_db) {
  const int v = static_cast<int>(std::lround(-level_db));
  return v < 0 ? 0 : (v > 127 ? 127 : v);
}

}  // namespace kalvane::media
