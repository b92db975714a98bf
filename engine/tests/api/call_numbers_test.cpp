// Call number allocation under exhaustion: it must say "none" instead of
// looping, and the quarantine must stay bounded in length and time.
#include "api/call_numbers.h"

#include <gtest/gtest.h>

#include <set>

namespace kalvane::api {
namespace {

TEST(CallNumbers, NeverZeroOrOneAndNoRepeatWithinTheQuarantine) {
  CallNumbers numbers(7);
  std::set<uint16_t> seen;
  for (int i = 0; i < 5000; ++i) {
    const uint16_t n = numbers.take(1000, {});
    ASSERT_GE(n, 2);
    ASSERT_LE(n, 0x7FFF);
    ASSERT_TRUE(seen.insert(n).second) << "reused " << n;
  }
}

TEST(CallNumbers, ReportsExhaustionInsteadOfLooping) {
  // Everything live but a handful: those are found, then 0.
  const std::set<uint16_t> spare = {2, 999, 0x7FFF};
  const auto live = [&](uint16_t n) { return spare.count(n) == 0; };
  CallNumbers numbers(1);
  std::set<uint16_t> got;
  for (size_t i = 0; i < spare.size(); ++i) got.insert(numbers.take(0, live));
  EXPECT_EQ(got, spare);
  EXPECT_EQ(numbers.take(0, live), 0);
  EXPECT_EQ(numbers.take(0, [](uint16_t) { return true; }), 0);
}

TEST(CallNumbers, QuarantineIsBoundedInLengthAndTime) {
  struct Case {
    size_t limit;
    int takes;
    session::Millis later;
    size_t left;
  };
  const Case cases[] = {
      {100, 40000, 0, 100},                            // a flood keeps only the newest
      {8192, 500, CallNumbers::kQuarantine - 1, 500},  // still within the minute
      {8192, 500, CallNumbers::kQuarantine + 1, 0},    // a minute on: all free again
  };
  for (const Case& c : cases) {
    CallNumbers numbers(3, c.limit);
    for (int i = 0; i < c.takes; ++i) ASSERT_NE(numbers.take(0, {}), 0) << "take " << i;
    numbers.expire(c.later);
    EXPECT_EQ(numbers.quarantined(), c.left) << c.limit << " " << c.takes;
  }
}

}  // namespace
}  // namespace kalvane::api
