// Silence decisions and gain control on the microphone path.
#include "media/input_processor.h"

#include <gtest/gtest.h>

#include "iaxc.h"
#include "media/levels.h"
#include "signals.h"

namespace kalvane::media {
namespace {

// Feeds one second of `signal`; returns how many frames were sent.
int frames_sent(InputProcessor& p, const std::vector<int16_t>& signal, float gain = 1.0f) {
  const Frame silence{};
  int sent = 0;
  for (size_t i = 0; i + kFrameSamples <= signal.size(); i += kFrameSamples) {
    Frame f;
    std::copy(signal.begin() + i, signal.begin() + i + kFrameSamples, f.begin());
    sent += p.process(f, silence, gain).voice;
  }
  return sent;
}

TEST(InputProcessor, SilenceThresholds) {
  const auto quiet = test::tone(8000, 400, 30);  // about -64 dB
  const auto loud = test::vowel(8000, 8000);     // about -18 dB
  const std::vector<int16_t> zero(8000, 0);
  struct Case {
    float threshold;
    const std::vector<int16_t>* signal;
    int min_sent, max_sent;
  };
  const Case cases[] = {
      {-99.0f, &zero, 50, 50},                         // sends everything, even digital silence
      {-99.0f, &quiet, 50, 50}, {0.0f, &loud, 0, 0},   // sends nothing
      {-40.0f, &loud, 50, 50},                         // a level threshold passes speech
      {-40.0f, &quiet, 0, 0},                          // and stops what is below it
      {-40.0f, &zero, 0, 0},    {1.0f, &zero, 0, 10},  // voice activity detection
  };
  for (const Case& c : cases) {
    InputProcessor p;
    p.configure(0, c.threshold);
    const int sent = frames_sent(p, *c.signal);
    EXPECT_GE(sent, c.min_sent) << c.threshold;
    EXPECT_LE(sent, c.max_sent) << c.threshold;
  }
}

TEST(InputProcessor, HangoverKeepsTheEndOfSpeech) {
  InputProcessor p;
  p.configure(0, -40.0f);
  auto signal = test::vowel(4000, 8000);
  signal.resize(8000, 0);
  const int sent = frames_sent(p, signal);
  EXPECT_EQ(sent, 25 + 10);  // speech, then 200 ms more
}

TEST(InputProcessor, InputGainScales) {
  InputProcessor p;
  p.configure(0, -99.0f);
  Frame f;
  f.fill(10000);
  const Frame silence{};
  const auto r = p.process(f, silence, 0.5f);
  EXPECT_EQ(f[0], 5000);
  EXPECT_NEAR(r.level_db, level_db(f.data(), f.size()), 0.01);
  Frame g;
  g.fill(10000);
  p.process(g, silence, 0.0f);
  EXPECT_EQ(g[0], 0);
}

TEST(InputProcessor, AnalogAgcRaisesQuietSpeechAndLowersClipping) {
  InputProcessor quiet;
  quiet.configure(IAXC_FILTER_AAGC, -99.0f);
  for (int s = 0; s < 5; ++s) frames_sent(quiet, test::vowel(8000, 300));
  EXPECT_GT(quiet.analog_gain(), 2.0f);

  InputProcessor loud;
  loud.configure(IAXC_FILTER_AAGC, -99.0f);
  frames_sent(loud, test::vowel(8000, 60000));
  EXPECT_LT(loud.analog_gain(), 0.5f);

  InputProcessor off;
  off.configure(0, -99.0f);
  frames_sent(off, test::vowel(8000, 300));
  EXPECT_EQ(off.analog_gain(), 1.0f);

  // Switching it off alone, the other filters unchanged, resets the gain.
  quiet.configure(0, -99.0f);
  EXPECT_EQ(quiet.analog_gain(), 1.0f);
  frames_sent(quiet, test::vowel(8000, 300));
  EXPECT_EQ(quiet.analog_gain(), 1.0f);
}

TEST(InputProcessor, NoiseReductionLowersSteadyNoise) {
  // White noise alone: the denoiser should take most of it away.
  std::vector<int16_t> noise(16000);
  uint32_t seed = 1;
  for (auto& s : noise) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) % 2000 - 1000);
  }
  auto level_after = [&](int filters) {
    InputProcessor p;
    p.configure(filters, -99.0f);
    const Frame silence{};
    float last = 0;
    for (size_t i = 0; i + 160 <= noise.size(); i += 160) {
      Frame f;
      std::copy(noise.begin() + i, noise.begin() + i + 160, f.begin());
      last = p.process(f, silence, 1.0f).level_db;
    }
    return last;
  };
  EXPECT_LT(level_after(IAXC_FILTER_DENOISE), level_after(0) - 6.0f);
}

TEST(InputProcessor, EchoCancellerRemovesThePlayedSignal) {
  // The microphone hears exactly what was played a frame ago, attenuated.
  InputProcessor p;
  p.configure(IAXC_FILTER_ECHO, -99.0f);
  const auto far = test::vowel(8000 * 6, 8000);
  Frame played{}, previous{};
  float level = 0, raw = 0;
  for (size_t i = 0; i + 160 <= far.size(); i += 160) {
    std::copy(far.begin() + i, far.begin() + i + 160, played.begin());
    Frame mic;
    for (size_t k = 0; k < 160; ++k) mic[k] = static_cast<int16_t>(played[k] / 2);
    raw = level_db(mic.data(), 160);
    level = p.process(mic, played, 1.0f).level_db;
    previous = played;
  }
  EXPECT_LT(level, raw - 10.0f);
}

}  // namespace
}  // namespace kalvane::media
