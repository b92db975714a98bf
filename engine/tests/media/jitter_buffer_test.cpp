// The jitter buffer over scripted networks: each frame's arrival time is
// given, the consumer ticks every 20 ms, and the played sequence is checked.
#include "media/jitter_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace kalvane::media {
namespace {

constexpr int64_t kBase = 100000;  // receiver clock at the sender's timestamp 0
constexpr int kTransit = 30;

struct Arrival {
  int frame;   // frame number; timestamp = 20 * frame
  int64_t at;  // receiver time
};

struct Playout {
  std::vector<int> played;  // frame numbers in playout order; -1 concealed
  JitterBuffer::Stats stats;
  std::vector<int> delay;  // delay_ms after each tick
};

// Plays `ticks` ticks; arrivals due by a tick are put before its get.
Playout play(std::vector<Arrival> arrivals, int ticks, JitterBuffer* jb_in = nullptr) {
  JitterBuffer own;
  JitterBuffer& jb = jb_in ? *jb_in : own;
  std::stable_sort(arrivals.begin(), arrivals.end(),
                   [](const Arrival& a, const Arrival& b) { return a.at < b.at; });
  Playout run;
  size_t next = 0;
  bool started = false;
  for (int t = 0; t < ticks; ++t) {
    const int64_t now = kBase + 20 * t + 7;
    while (next < arrivals.size() && arrivals[next].at <= now) {
      JitterFrame f;
      f.data = {static_cast<uint8_t>(arrivals[next].frame & 0xFF),
                static_cast<uint8_t>(arrivals[next].frame >> 8)};
      jb.put(std::move(f), static_cast<uint32_t>(20 * arrivals[next].frame), arrivals[next].at);
      ++next;
    }
    const JitterBuffer::Result r = jb.get(now);
    if (r.kind == JitterBuffer::Kind::Frame) {
      run.played.push_back(r.frame.data[0] | (r.frame.data[1] << 8));
      started = true;
    } else if (started) {
      run.played.push_back(-1);
    }
    run.delay.push_back(jb.stats().delay_ms);
  }
  run.stats = jb.stats();
  return run;
}

std::vector<Arrival> steady(int frames, std::function<int64_t(int)> extra = nullptr) {
  std::vector<Arrival> a;
  for (int k = 0; k < frames; ++k)
    a.push_back({k, kBase + 20 * k + kTransit + (extra ? extra(k) : 0)});
  return a;
}

std::vector<int> voice_only(const std::vector<int>& played) {
  std::vector<int> v;
  for (int p : played)
    if (p >= 0) v.push_back(p);
  return v;
}

std::vector<int> range(int from, int to, std::vector<int> except = {}) {
  std::vector<int> v;
  for (int k = from; k < to; ++k)
    if (std::find(except.begin(), except.end(), k) == except.end()) v.push_back(k);
  return v;
}

TEST(JitterBuffer, InOrderPlaysEveryFrameWithLowDelay) {
  const Playout r = play(steady(100), 110);
  EXPECT_EQ(voice_only(r.played), range(0, 100));
  EXPECT_EQ(r.stats.lost, 0);
  EXPECT_EQ(r.stats.dropped, 0);
  EXPECT_EQ(r.stats.packets, 100);
  EXPECT_LE(r.delay[90], 20);
  EXPECT_EQ(r.stats.jitter_ms, 0);
}

struct Impairment {
  const char* name;
  std::function<std::vector<Arrival>()> arrivals;
  std::vector<int> expect_played;
  int lost, dropped, out_of_order;
};
// Test names and messages show the case, not its bytes (which hold
// pointers and change on every build).
void PrintTo(const Impairment& c, std::ostream* os) { *os << c.name; }

class Impaired : public ::testing::TestWithParam<Impairment> {};

TEST_P(Impaired, PlaysWhatArrivedInTimeInOrder) {
  const Impairment& k = GetParam();
  const Playout r = play(k.arrivals(), 130);
  EXPECT_EQ(voice_only(r.played), k.expect_played);
  EXPECT_EQ(r.stats.lost, k.lost);
  EXPECT_EQ(r.stats.dropped, k.dropped);
  EXPECT_EQ(r.stats.out_of_order, k.out_of_order);
}

std::vector<Arrival> without(std::vector<Arrival> a, std::vector<int> gone) {
  a.erase(std::remove_if(a.begin(), a.end(),
                         [&](const Arrival& x) {
                           return std::find(gone.begin(), gone.end(), x.frame) != gone.end();
                         }),
          a.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Network, Impaired,
    ::testing::Values(Impairment{"lost", [] { return without(steady(100), {40}); },
                                 range(0, 100, {40}), 1, 0, 0},
                      Impairment{"burst",
                                 [] {
                                   return without(steady(100), {40, 41, 42, 43, 44});
                                 },
                                 range(0, 100, {40, 41, 42, 43, 44}), 5, 0, 0},
                      Impairment{"duplicate",
                                 [] {
                                   auto a = steady(100);
                                   a.push_back({30, kBase + 20 * 30 + kTransit + 3});
                                   a.push_back({31, kBase + 20 * 31 + kTransit + 70});
                                   return a;
                                 },
                                 range(0, 100), 0, 0, 1},
                      Impairment{"late",
                                 [] {
                                   auto a = without(steady(100), {50});
                                   a.push_back({50, kBase + 20 * 50 + kTransit + 300});
                                   return a;
                                 },
                                 range(0, 100, {50}), 0, 1, 1},
                      // Swapped pairs within the buffer's delay: the buffer restores order.
                      Impairment{"reordered",
                                 [] {
                                   auto a = steady(100, [](int k) { return k < 20 ? 15 : 0; });
                                   for (int k = 30; k < 90; k += 10)
                                     std::swap(a[k].at, a[k + 1].at);
                                   return a;
                                 },
                                 range(0, 100), 0, 0, 6}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A deterministic spread of delays between 0 and 40 ms.
int64_t jitter40(int k) { return (k * 37 % 41); }

TEST(JitterBuffer, DelayGrowsUnderJitterAndShrinksAfter) {
  auto arrivals = steady(1000, [](int k) { return k < 500 ? jitter40(k) : 0; });
  const Playout r = play(arrivals, 1010);
  // After a few seconds of jitter the delay covers its spread...
  EXPECT_GE(r.delay[450], 35);
  EXPECT_LE(r.delay[450], 80);
  // ...so that late frames have become rare...
  EXPECT_LE(r.stats.dropped, 15);
  // ...and some seconds after the jitter ends it is low again.
  EXPECT_LE(r.delay[990], 24);  // within a frame of the minimum
  EXPECT_EQ(voice_only(r.played).size() + r.stats.dropped, 1000u);
}

TEST(JitterBuffer, ShrinksAtAPauseRatherThanInSpeech) {
  // Jitter, then a steady stream with a pause of 200 ms in the sender.
  auto arrivals =
      without(steady(700, [](int k) { return k < 200 ? jitter40(k) : 0; }), range(420, 430));
  const Playout r = play(arrivals, 710);
  EXPECT_LE(r.delay[700], 24);
  const auto v = voice_only(r.played);
  // Every frame after the jitter was played: the delay was cut in the pause.
  EXPECT_EQ(std::vector<int>(std::find(v.begin(), v.end(), 250), v.end()),
            range(250, 700, range(420, 430)));
}

TEST(JitterBuffer, DelayFarBeyondItsLimitCatchesUpAtOnce) {
  // A path that holds everything back 2.6 s for five seconds (a stalled
  // queue), long enough for the buffer to take that as the norm, then lets
  // its backlog through at once and is fast again. Held to the old playout
  // point, frames would wait 2.6 s, more than the buffer holds, and hardly
  // any would play for the next minute.
  constexpr int kStall = 2600;
  auto a = steady(1000, [](int k) -> int64_t {
    if (k < 50) return 0;
    if (k < 300) return kStall;
    return std::max(0, kStall - 19 * (k - 299));  // the backlog, 1 ms apart
  });
  const Playout r = play(a, 1010);
  const JitterBuffer::Config limits;
  // Soon after the backlog the delay is within its limit...
  for (int t = 500; t < 1000; ++t) ASSERT_LE(r.delay[t], limits.max_delay_ms) << "tick " << t;
  // ...and what comes from then on is played, in order, but for the frame
  // now and then that shrinking the delay skips.
  const auto v = voice_only(r.played);
  const auto from = std::find(v.begin(), v.end(), 500);
  ASSERT_NE(from, v.end()) << "nothing played after the path recovered";
  const std::vector<int> after(from, v.end());
  EXPECT_TRUE(std::is_sorted(after.begin(), after.end()));
  EXPECT_GE(after.size(), 470u);
  EXPECT_GE(after.back(), 970);
}

TEST(JitterBuffer, TimestampJumpRestartsPlayout) {
  JitterBuffer jb;
  auto a = steady(50);
  for (int k = 0; k < 50; ++k) a.push_back({5000 + k, kBase + 20 * (60 + k) + kTransit});
  const Playout r = play(a, 130, &jb);
  const auto v = voice_only(r.played);
  EXPECT_EQ(v.size(), 100u);
  EXPECT_EQ(v.back(), 5049);
}

TEST(JitterBuffer, SilenceIsNotLoss) {
  // The sender stops for two seconds (no comfort noise) and resumes.
  auto a = steady(50);
  for (int k = 150; k < 200; ++k) a.push_back({k, kBase + 20 * k + kTransit});
  const Playout r = play(a, 210);
  EXPECT_EQ(voice_only(r.played).size(), 100u);
  EXPECT_EQ(r.stats.lost, 0);
}

TEST(JitterBuffer, ComfortNoiseFramesPlayInSequence) {
  JitterBuffer jb;
  JitterFrame cng;
  cng.cng = true;
  cng.level = 60;
  jb.put(JitterFrame{{1}}, 0, kBase + 30);
  jb.put(std::move(cng), 20, kBase + 50);
  auto r1 = jb.get(kBase + 37);
  auto r2 = jb.get(kBase + 57);
  ASSERT_EQ(r1.kind, JitterBuffer::Kind::Frame);
  ASSERT_EQ(r2.kind, JitterBuffer::Kind::Frame);
  EXPECT_FALSE(r1.frame.cng);
  EXPECT_TRUE(r2.frame.cng);
  EXPECT_EQ(r2.frame.level, 60);
}

}  // namespace
}  // namespace kalvane::media

namespace kalvane::media {
namespace {

// A codec that rebuilds a lost frame from the next packet asks for a
// minimum delay: the playout then trails by at least that much, and when a
// frame is lost the one after it is already in hand.
TEST(JitterBufferNextFrame, MinimumDelayKeepsTheNextFrameInHand) {
  JitterBuffer jb;
  jb.set_min_delay(24);
  bool lost_seen = false, next_in_hand = false;
  for (int k = 0; k < 40; ++k) {
    const int64_t now = 100000 + 20 * k;
    if (k != 25) {
      JitterFrame f;
      f.data = {static_cast<uint8_t>(k)};
      jb.put(std::move(f), static_cast<uint32_t>(20 * k), now);
    }
    if (jb.get(now).kind == JitterBuffer::Kind::Lost) {
      lost_seen = true;
      const JitterFrame* next = jb.next_frame();
      next_in_hand = next && next->data == std::vector<uint8_t>{26};
    }
  }
  EXPECT_TRUE(lost_seen) << "a frame missing between two others is lost";
  EXPECT_TRUE(next_in_hand);
  EXPECT_GE(jb.stats().delay_ms, 24);
}

}  // namespace
}  // namespace kalvane::media
