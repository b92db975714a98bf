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

std::vector<int16_t> white_noise(size_t samples, int amplitude) {
  std::vector<int16_t> noise(samples);
  uint32_t seed = 1;
  for (auto& s : noise) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) % (2 * amplitude) - amplitude);
  }
  return noise;
}

// Runs `in` through a processor with `filters` at `rate`, frame by frame.
std::vector<int16_t> processed(const std::vector<int16_t>& in, int filters, int rate,
                               float* last_level = nullptr) {
  InputProcessor p;
  p.configure(filters, -99.0f, rate);
  const size_t n = frame_samples(rate);
  const AnyFrame silence{};
  std::vector<int16_t> out;
  for (size_t i = 0; i + n <= in.size(); i += n) {
    AnyFrame f{};
    std::copy(in.begin() + i, in.begin() + i + n, f.begin());
    const float level = p.process(f.data(), silence.data(), 1.0f).level_db;
    if (last_level) *last_level = level;
    out.insert(out.end(), f.begin(), f.begin() + n);
  }
  return out;
}

TEST(InputProcessor, NoiseReductionLowersSteadyNoiseAtEitherRate) {
  for (int rate : {kSampleRate, kWideRate}) {
    const auto noise = white_noise(2 * rate, 1000);
    float off = 0, on = 0;
    processed(noise, 0, rate, &off);
    processed(noise, IAXC_FILTER_DENOISE, rate, &on);
    EXPECT_LT(on, off - 6.0f) << rate;
  }
}

// Noise reduction must not hold speech back (a block filter with overlap
// costs a whole frame) nor take much of it away. Its minimum-phase filter
// shifts the phase a little, hence a correlation short of one.
TEST(InputProcessor, NoiseReductionKeepsSpeechOnTime) {
  for (int rate : {kSampleRate, kWideRate}) {
    const size_t samples = 3 * rate;
    auto speech = test::vowel(samples, 8000, rate);
    for (size_t i = 0; i < samples; ++i)
      if (i * 10 / rate % 4 == 3) speech[i] = 0;  // 300 ms words, 100 ms pauses
    const auto noise = white_noise(samples, 300);
    std::vector<int16_t> noisy(samples);
    for (size_t i = 0; i < samples; ++i) noisy[i] = saturate(speech[i] + noise[i]);
    const auto out = processed(noisy, IAXC_FILTER_DENOISE | IAXC_FILTER_AAGC, rate);
    const size_t from = rate, count = rate;  // after a second of settling
    const auto best = test::align(speech, out, rate / 20, from, count);
    EXPECT_LE(best.lag, rate / 1000) << rate;  // at most 1 ms
    EXPECT_GT(best.correlation, 0.8) << rate;
    const float in_db = level_db(speech.data() + from, count);
    const float out_db = level_db(out.data() + from, count);
    EXPECT_NEAR(out_db, in_db, 2.0f) << rate;
  }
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

// The echo of what played, coming back through the sound server and the
// room after as long as a sound server may take, is taken out; near-end
// speech alone passes.
TEST(InputProcessor, EchoCancellerFollowsALongEchoPathAndKeepsTheNearEnd) {
  for (int delay_ms : {60, 200}) {
    const size_t delay = kSampleRate * delay_ms / 1000;
    auto far = test::vowel(8000 * 8, 8000);
    for (size_t i = 0; i < far.size(); ++i)
      if (i * 10 / kSampleRate % 4 == 3) far[i] = 0;
    InputProcessor p;
    p.configure(IAXC_FILTER_ECHO, -99.0f);
    double echo = 0, left = 0;
    for (size_t i = 0; i + kFrameSamples <= far.size(); i += kFrameSamples) {
      Frame played{}, mic{};
      if (i >= kFrameSamples)
        std::copy(far.begin() + (i - kFrameSamples), far.begin() + i, played.begin());
      for (size_t k = 0; k < kFrameSamples; ++k)
        mic[k] = i + k >= delay ? static_cast<int16_t>(far[i + k - delay] * 0.3) : 0;
      const double before = level_db(mic.data(), kFrameSamples);
      p.process(mic, played, 1.0f);
      if (i >= 3 * kSampleRate && before > -60) {  // after 3 s, where there is echo
        echo += std::pow(10.0, before / 10);
        left += std::pow(10.0, level_db(mic.data(), kFrameSamples) / 10);
      }
    }
    EXPECT_GT(10 * std::log10(echo / left), 15.0)
        << delay_ms;  // the old canceller: 0-3 dB at 200 ms
  }
  const auto near = test::vowel(8000 * 3, 8000);
  const auto out = processed(near, IAXC_FILTER_ECHO, kSampleRate);
  EXPECT_NEAR(level_db(out.data() + 8000, 16000), level_db(near.data() + 8000, 16000), 1.0f);
}

}  // namespace
}  // namespace kalvane::media
