// Sound cards that only run at 44.1 or 48 kHz: the converter yields one 8 kHz
// frame per 20 ms period and carries a tone through both ways.
#include "audio/rate_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kalvane::audio {
namespace {

class Rates : public ::testing::TestWithParam<int> {};

TEST_P(Rates, OneFramePerPeriodAndTheToneSurvives) {
  const int rate = GetParam();
  RateConverter c(rate);
  ASSERT_EQ(c.period(), static_cast<size_t>(rate / 50));
  // Capture: a 1 kHz tone at the card's rate.
  std::vector<int16_t> card(c.period());
  std::vector<int16_t> frames;
  size_t t = 0;
  int pushed = 0;
  for (int p = 0; p < 100; ++p) {
    for (auto& s : card) s = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000.0 * t++ / rate));
    c.capture(card.data(), card.size(), [&](const int16_t* f) {
      frames.insert(frames.end(), f, f + sound::kFrameSamples);
      ++pushed;
    });
  }
  EXPECT_GE(pushed, 99);  // the filter's start-up may hold back a little
  EXPECT_LE(pushed, 100);
  // Still a 1 kHz tone: zero crossings at 2 kHz, at full level.
  int crossings = 0;
  double energy = 0;
  for (size_t i = 8000 / 2; i + 1 < 8000 * 3 / 2 && i + 1 < frames.size(); ++i) {
    crossings += (frames[i] < 0) != (frames[i + 1] < 0);
    energy += double(frames[i]) * frames[i];
  }
  EXPECT_NEAR(crossings, 2000, 20);
  EXPECT_NEAR(std::sqrt(energy / 8000), 8000 / std::sqrt(2.0), 400);

  // Playback: every period filled, one frame asked for per period.
  int popped = 0;
  std::vector<int16_t> out(c.period());
  for (int p = 0; p < 100; ++p)
    c.playback(out.data(), out.size(), [&](int16_t* f) {
      for (size_t i = 0; i < sound::kFrameSamples; ++i) f[i] = 1000;
      ++popped;
    });
  EXPECT_GE(popped, 100);
  EXPECT_LE(popped, 101);
  EXPECT_NEAR(out[out.size() / 2], 1000, 30);
}

INSTANTIATE_TEST_SUITE_P(CardRates, Rates, ::testing::Values(44100, 48000, 16000));

}  // namespace
}  // namespace kalvane::audio
