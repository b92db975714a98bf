// Signal levels in dB relative to full scale, as the level meters show them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace kalvane::media {

constexpr float kNoSignalDb = -99.0f;

// RMS level of `n` samples; kNoSignalDb for silence and anything quieter.
inline float level_db(const int16_t* pcm, size_t n) {
  if (n == 0) return kNoSignalDb;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += double(pcm[i]) * pcm[i];
  const double rms = std::sqrt(sum / n);
  if (rms <= 0) return kNoSignalDb;
  return std::max(kNoSignalDb, static_cast<float>(20.0 * std::log10(rms / 32768.0)));
}

// Collects frame levels and hands out the loudest of each reporting period.
class LevelReporter {
 public:
  explicit LevelReporter(int frames_per_report) : period_(frames_per_report) {}
  // Returns true when a report is due; the levels are then in `in`, `out`.
  bool add(float input_db, float output_db, float* in, float* out) {
    max_in_ = std::max(max_in_, input_db);
    max_out_ = std::max(max_out_, output_db);
    if (++count_ < period_) return false;
    *in = max_in_;
    *out = max_out_;
    count_ = 0;
    max_in_ = max_out_ = kNoSignalDb;
    return true;
  }

 private:
  int period_;
  int count_ = 0;
  float max_in_ = kNoSignalDb, max_out_ = kNoSignalDb;
};

}  // namespace kalvane::media
