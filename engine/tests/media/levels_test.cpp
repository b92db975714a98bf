/*
 * Checks the level measure against signals whose decibels can be worked out by hand, then feeds
 * one reporter through two periods in a row, since its maxima persist between calls.
 */
#include "media/levels.h"

#include <gtest/gtest.h>

#include <vector>

#include "signals.h"

namespace kalvane::media {
namespace {

TEST(Levels, DecibelsOfKnownSignals) {
  struct Case {
    std::vector<int16_t> pcm;
    float expect_db;
  };
  // The values are RMS against full scale: a constant 16384 is half of 32768, so 20·log10(0.5) =
  // -6.02, and a sine's RMS is its peak over √2, 3.01 dB lower.
  const std::vector<Case> cases = {
      {std::vector<int16_t>(160, 0), -99.0f},
      {std::vector<int16_t>(160, 32767), 0.0f},
      {std::vector<int16_t>(160, -16384), -6.02f},
      {test::tone(8000, 1000, 32767), -3.01f},  // a full-scale sine
      {test::tone(8000, 1000, 3277), -23.01f},
      {std::vector<int16_t>(160, 1), -90.3f},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(level_db(c.pcm.data(), c.pcm.size()), c.expect_db, 0.05) << c.expect_db;
  EXPECT_EQ(level_db(nullptr, 0), kNoSignalDb);
}

TEST(Levels, ReporterGivesTheLoudestOfEachPeriod) {
  LevelReporter r(5);
  float in = 0, out = 0;
  // The loudest input comes second, so a reporter keeping the first or last value would fail.
  const float inputs[] = {-40, -20, -30, -99, -50};
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(r.add(inputs[i], -99, &in, &out));
  ASSERT_TRUE(r.add(inputs[4], -10, &in, &out));
  EXPECT_EQ(in, -20);
  EXPECT_EQ(out, -10);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(r.add(-99, -99, &in, &out));
  ASSERT_TRUE(r.add(-99, -99, &in, &out));
  EXPECT_EQ(in, kNoSignalDb);  // the old maximum does not linger
}

}  // namespace
}  // namespace kalvane::media
