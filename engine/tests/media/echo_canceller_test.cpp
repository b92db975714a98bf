// The echo canceller on a synthetic echo path: far-end and near-end voices
// of different pitch, the echo a delayed, attenuated, slightly reverberant
// copy of what played.
#include "media/echo_canceller.h"

#include <gtest/gtest.h>

#include <cmath>

#include "media/levels.h"
#include "signals.h"

namespace kalvane::media {
namespace {

using Pcm = std::vector<int16_t>;

// Words and pauses: `x` silent for 100 ms in every `period` hundred ms,
// from `phase`.
void pauses(Pcm& x, int rate, int period, int phase) {
  for (size_t i = 0; i < x.size(); ++i)
    if ((i * 10 / size_t(rate) + size_t(phase)) % size_t(period) == 0) x[i] = 0;
}

// The far end: a vowel in words, `seconds` long.
Pcm far_talk(int rate, size_t seconds) {
  Pcm far = test::vowel(size_t(rate) * seconds, 8000, rate);
  pauses(far, rate, 5, 0);
  return far;
}

struct Echoed {
  std::vector<float> echo;
  Pcm mic, near;
};

// Far end from the start, near end from `talk` on; the echo `delay_ms`
// late, 10 dB down, with one reflection.
Echoed echo_path(const Pcm& far, int rate, int delay_ms, size_t talk) {
  Echoed e;
  const size_t d = size_t(rate) * size_t(delay_ms) / 1000, r = size_t(rate) * 23 / 1000;
  e.echo.assign(far.size(), 0.0f);
  for (size_t i = d; i < far.size(); ++i)
    e.echo[i] = 0.3f * far[i - d] + (i >= d + r ? 0.1f * far[i - d - r] : 0.0f);
  e.near = test::vowel(far.size(), 6000, rate);
  for (size_t i = 0; i < e.near.size(); ++i)  // another voice, higher
    e.near[i] = e.near[(i * 3 / 2) % e.near.size()];
  pauses(e.near, rate, 7, 3);
  std::fill(e.near.begin(), e.near.begin() + long(talk), 0);
  e.mic.resize(far.size());
  for (size_t i = 0; i < far.size(); ++i)
    e.mic[i] = saturate(int32_t(std::lround(e.echo[i] + e.near[i])));
  return e;
}

Pcm cancelled(EchoCanceller& c, int rate, const Pcm& far, const Pcm& mic) {
  const size_t n = frame_samples(rate);
  Pcm out(mic.size());
  AnyFrame frame{}, played{};
  for (size_t i = 0; i + n <= mic.size(); i += n) {
    std::copy(mic.begin() + long(i), mic.begin() + long(i + n), frame.begin());
    std::fill(played.begin(), played.end(), 0);
    if (i >= n) std::copy(far.begin() + long(i - n), far.begin() + long(i), played.begin());
    c.process(frame.data(), played.data());
    std::copy(frame.begin(), frame.begin() + long(n), out.begin() + long(i));
  }
  return out;
}

// The echo against what is left of it over [from, to), in dB.
double erle_db(const std::vector<float>& echo, const Pcm& out, size_t from, size_t to) {
  double pe = 0, po = 0;
  for (size_t i = from; i < to; ++i) pe += double(echo[i]) * echo[i], po += double(out[i]) * out[i];
  return 10 * std::log10(pe / std::max(po, 1.0));
}

// After the echo path grows from 80 to 220 ms (past the canceller's own
// delay search at 16 kHz), the echo is taken out again within a second and
// stays out (a canceller that does not follow leaves it 0-3 dB down).
TEST(EchoCanceller, FollowsAnEchoPathChange) {
  for (int rate : {kSampleRate, kWideRate}) {
    SCOPED_TRACE(rate);
    const Pcm far = far_talk(rate, 12);
    const size_t change = size_t(rate) * 6;
    const Echoed before = echo_path(far, rate, 80, far.size());
    const Echoed after = echo_path(far, rate, 220, far.size());
    std::vector<float> echo(before.echo.begin(), before.echo.begin() + long(change));
    echo.insert(echo.end(), after.echo.begin() + long(change), after.echo.end());
    Pcm mic(far.size());
    for (size_t i = 0; i < far.size(); ++i) mic[i] = saturate(int32_t(std::lround(echo[i])));
    auto c = make_webrtc_canceller(rate);
    const Pcm out = cancelled(*c, rate, far, mic);
    // Each half second from 1 s after the change.
    for (size_t from = change + size_t(rate); from + size_t(rate) / 2 <= far.size();
         from += size_t(rate) / 2) {
      EXPECT_GT(erle_db(echo, out, from, from + size_t(rate) / 2), 15.0)
          << double(from - change) / rate << " s after the change";
    }
  }
}

// Easing the suppression while the near end talks keeps more of it, and
// takes no less echo while only the far end talks.
TEST(EchoCanceller, DoubleTalkKeepsMoreOfTheNearEndWhenEased) {
  for (int rate : {kSampleRate, kWideRate}) {
    SCOPED_TRACE(rate);
    const Pcm far = far_talk(rate, 10);
    const size_t talk = size_t(rate) * 5;
    const Echoed e = echo_path(far, rate, 120, talk);
    const long delay = 112;  // the canceller's own, in samples at either rate
    double kept[2], erle[2];
    for (int eased = 0; eased < 2; ++eased) {
      auto c = make_webrtc_canceller(rate, {Suppression::moderate, true, eased == 1});
      const Pcm out = cancelled(*c, rate, far, e.mic);
      kept[eased] =
          test::near_kept(e.echo, e.near, out, delay, talk, far.size(), rate, true).near_db;
      erle[eased] = erle_db(e.echo, out, size_t(rate) * 3, talk);
    }
    EXPECT_GT(kept[1], kept[0] + 0.4) << "kept " << kept[0] << " dB, eased " << kept[1];
    EXPECT_GT(erle[1], erle[0] - 1.0);
    EXPECT_GT(erle[1], 15.0);
  }
}

}  // namespace
}  // namespace kalvane::media
