// Sound semantics the program relies on: ids, passes, stop, channels, mixing.
#include "media/sound_mixer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace kalvane::media {
namespace {

// Only the pointer is stored, so the caller's buffer has to outlive its use by the mixer. `len`
// counts samples, not bytes.
Sound sound(short* data, long len, int repeat) {
  Sound s;
  s.data = data;
  s.len = len;
  s.repeat = repeat;
  return s;
}

// Runs the mixer for `samples` on `channel` and returns what came out.
std::vector<int16_t> render(SoundMixer& m, int channel, size_t samples) {
  std::vector<int16_t> out(samples, 0);
  // Each call mixes a full block of 160, so `samples` must be a multiple of 160; with 200, the
  // second call would be given room for 160 where only 40 remain.
  for (size_t i = 0; i < samples; i += 160) m.mix(channel, out.data() + i, 160);
  return out;
}

// Counts over the half-open range [from, to), which must lie inside `v`. The tests use non-zero
// sample values, so the count equals the number of samples played.
size_t count_nonzero(const std::vector<int16_t>& v, size_t from, size_t to) {
  size_t n = 0;
  for (size_t i = from; i < to; ++i) n += v[i] != 0;
  return n;
}

TEST(SoundMixer, IdsCountFromOne) {
  SoundMixer m;
  std::vector<short> samples(160, 100);
  const Sound s = sound(samples.data(), 160, 0);
  // Both channels draw from one id sequence, and playing() counts across them.
  EXPECT_EQ(m.play(s, 0), 1);
  EXPECT_EQ(m.play(s, 1), 2);
  EXPECT_EQ(m.play(s, 0), 3);
  EXPECT_EQ(m.playing(), 3u);
}

TEST(SoundMixer, PlaysRepeatPlusOnePassesThenEnds) {
  struct Case {
    long len;
    int repeat;
    size_t expect_samples;
  };
  // The total is len * (repeat + 1): 160 with repeat 10 gives 11 passes, 1760 samples. A repeat of
  // -1 still plays once, and a length of 0 plays nothing whatever the repeat.
  for (const Case& c : {Case{400, 0, 400}, Case{400, 2, 1200}, Case{160, 10, 1760},
                        Case{400, -1, 400}, Case{0, 5, 0}}) {
    SoundMixer m;
    // At least one element, so that data() points at a real sample even when len is 0.
    std::vector<short> samples(c.len > 0 ? c.len : 1, 1000);
    m.play(sound(samples.data(), c.len, c.repeat), 0);
    const auto out = render(m, 0, 4000);
    EXPECT_EQ(count_nonzero(out, 0, out.size()), c.expect_samples) << c.len << "x" << c.repeat;
    EXPECT_EQ(m.playing(), 0u);
  }
}

TEST(SoundMixer, LoadedToneFileOfSixteenThousandBytes) {
  // The program loads 16000 bytes into a buffer of 16000 samples: 1 s of
  // sound followed by 1 s of silence in each pass.
  std::vector<short> samples(16000, 0);
  std::fill(samples.begin(), samples.begin() + 8000, 500);
  SoundMixer m;
  m.play(sound(samples.data(), 16000, 1), 1);
  const auto out = render(m, SoundMixer::kRing, 40000);
  EXPECT_EQ(count_nonzero(out, 0, 8000), 8000u);
  EXPECT_EQ(count_nonzero(out, 8000, 16000), 0u);
  EXPECT_EQ(count_nonzero(out, 16000, 24000), 8000u);
  // Covers the silent half of the second pass, up to 32000, and the 8000 samples after the sound
  // has ended.
  EXPECT_EQ(count_nonzero(out, 24000, 40000), 0u);
}

TEST(SoundMixer, IntercomToneTwice) {
  std::vector<short> samples(6000, 300);
  SoundMixer m;
  m.play(sound(samples.data(), 6000, 1), 0);
  const auto out = render(m, 0, 16000);
  // 6000 is 37.5 blocks, so the second pass starts in the middle of a block; a gap at the join
  // would lower the count.
  EXPECT_EQ(count_nonzero(out, 0, 12000), 12000u);
  EXPECT_EQ(count_nonzero(out, 12000, 16000), 0u);
}

TEST(SoundMixer, StopRemovesOnlyThatId) {
  // Different levels show which sound survives: 10 for the first alone, 1010 if both still played.
  std::vector<short> a(160, 10), b(160, 1000);
  SoundMixer m;
  const int first = m.play(sound(a.data(), 160, 100), 0);
  const int second = m.play(sound(b.data(), 160, 100), 0);
  EXPECT_EQ(m.stop(second), 0);
  EXPECT_EQ(m.stop(second), -1);
  EXPECT_EQ(m.stop(0), -1);  // a ringer never started
  const auto out = render(m, 0, 160);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(m.stop(first), 0);
  EXPECT_EQ(m.playing(), 0u);
}

TEST(SoundMixer, ChannelsAreSeparateAndMixingSaturates) {
  std::vector<short> loud(160, 30000), ring(160, 7);
  SoundMixer m;
  m.play(sound(loud.data(), 160, 0), 0);
  m.play(sound(loud.data(), 160, 0), 0);
  m.play(sound(ring.data(), 160, 0), 1);
  // The two loud sounds sum to 60000, which must clamp to 32767 rather than wrap. The ring sound
  // stays pending until its own channel is rendered.
  const auto out = render(m, SoundMixer::kOutput, 160);
  EXPECT_EQ(out[0], 32767);
  const auto rang = render(m, SoundMixer::kRing, 160);
  EXPECT_EQ(rang[0], 7);
  EXPECT_EQ(m.playing(), 0u);
}

TEST(SoundMixer, FreesOnlyOwnedSamples) {
  SoundMixer m;
  auto* owned = static_cast<short*>(std::malloc(160 * sizeof(short)));
  std::fill(owned, owned + 160, 5);
  Sound s = sound(owned, 160, 0);
  s.owned = true;
  m.play(s, 0);
  render(m, 0, 320);  // ends and frees; a leak or double free shows under ASan
  EXPECT_EQ(m.playing(), 0u);
  // Takes the other way out, a stop before any render, so the samples can stay unset.
  auto* stopped = static_cast<short*>(std::malloc(160 * sizeof(short)));
  Sound t = sound(stopped, 160, 3);
  t.owned = true;
  EXPECT_EQ(m.stop(m.play(t, 0)), 0);
}

}  // namespace
}  // namespace kalvane::media
