// The pieces behind the engine's answers to network changes, with the time
// passed in: the debounce of change bursts, kept addresses of names that
// stop resolving, and the clock comparison that notices a resume.
#include <gtest/gtest.h>

#include "api/change_debounce.h"
#include "api/name_cache.h"
#include "api/resume_watch.h"

namespace kalvane::api {
namespace {

// Times (ms) at which changes arrive, and when the debounce acts on them.
struct BurstCase {
  const char* what;
  std::vector<int64_t> changes;
  std::vector<int64_t> actions;
};

std::vector<int64_t> run(const std::vector<int64_t>& changes, int64_t until) {
  ChangeDebounce debounce;
  std::vector<int64_t> actions;
  size_t next = 0;
  for (int64_t now = 0; now <= until; ++now) {
    while (next < changes.size() && changes[next] == now) {
      debounce.note(now);
      ++next;
    }
    const int64_t wake = debounce.next_wake();
    if (debounce.due(now)) {
      EXPECT_EQ(wake, now) << "next_wake() named the time it fires";
      actions.push_back(now);
    }
  }
  return actions;
}

TEST(ChangeDebounce, BurstsActOnceSoonAndFlappingDoesNotStorm) {
  std::vector<int64_t> flapping;  // a change every 100 ms for ten seconds
  for (int64_t t = 1000; t < 11000; t += 100) flapping.push_back(t);
  const BurstCase cases[] = {
      {"one change", {1000}, {1300}},
      {"a burst quiet after 200 ms", {1000, 1050, 1200}, {1500}},
      {"a burst that goes on acts a second after it began", {1000, 1200, 1400, 1600, 1800}, {2000}},
      {"a change just after an action waits two seconds, no more", {1000, 1301}, {1300, 3300}},
      {"flapping: every two seconds", flapping, {2000, 4000, 6000, 8000, 10000, 12000}},
  };
  for (const BurstCase& c : cases) {
    const auto actions = run(c.changes, 15000);
    EXPECT_EQ(actions, c.actions) << c.what;
    // Whatever the pattern: no change waits longer than three seconds.
    for (int64_t change : c.changes) {
      auto after = std::lower_bound(actions.begin(), actions.end(), change);
      ASSERT_NE(after, actions.end()) << c.what;
      EXPECT_LE(*after - change, 3000) << c.what;
    }
  }
  EXPECT_EQ(ChangeDebounce().next_wake(), ChangeDebounce::kNever);
}

TEST(NameCache, KeepsTheLastAddressForAWhileAndTellsOncePerOutage) {
  NameCache cache;
  const auto first = *transport::SocketAddress::from_numeric("2001:db8::1", 4569);
  const auto second = *transport::SocketAddress::from_numeric("192.0.2.9", 4569);
  EXPECT_FALSE(cache.last("pbx.test", 0));
  cache.remember("pbx.test", first, 1000);
  cache.remember("pbx.test", second, 2000);
  EXPECT_EQ(cache.last("pbx.test", 2000 + NameCache::kKeepMs), second);
  EXPECT_FALSE(cache.last("pbx.test", 2001 + NameCache::kKeepMs));
  EXPECT_FALSE(cache.last("other.test", 2000));
  EXPECT_TRUE(cache.first_failure("pbx.test"));
  EXPECT_FALSE(cache.first_failure("pbx.test"));
  cache.remember("pbx.test", second, 5000);  // resolves again: the next outage is told
  EXPECT_TRUE(cache.first_failure("pbx.test"));
}

TEST(ClockJumpDetector, SuspendAndWallClockStepsAreNoticedSteadyTimeIsNot) {
  struct Sample {
    int64_t monotonic, boottime, realtime;
    bool jump;
  };
  const Sample samples[] = {
      {1000, 1000, 1'700'000'000'000, false},                // first: nothing to compare
      {5000, 5000, 1'700'000'004'000, false},                // all advance alike
      {9000, 9000 + 4000, 1'700'000'008'000 + 4000, false},  // 4 s asleep: below the bar
      {13000, 13000 + 4000 + 3600'000, 1'700'003'612'000 + 4000, true},  // an hour asleep
      {17000, 17000 + 3604'000, 1'700'003'616'000 + 4000, false},        // awake again, steady
      {21000, 21000 + 3604'000, 1'700'000'000'000, true},                // the wall clock set back
  };
  ClockJumpDetector detector;
  for (const Sample& s : samples) {
    EXPECT_EQ(detector.sample(s.monotonic, s.boottime, s.realtime), s.jump) << s.monotonic;
  }
}

}  // namespace
}  // namespace kalvane::api
