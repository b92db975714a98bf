// The pieces that decide how much an unknown sender can make the engine
// send or say: rate limits, call tokens, the refusal-text throttle.
#include "api/admission.h"

#include <gtest/gtest.h>

#include <string>

namespace kalvane::api {
namespace {

// Feeds the rate limiter, call tokens, text throttle and list of called peers hand-picked inputs
// and checks what they let through. Where time matters it is an argument, so seconds and minutes
// pass without waiting. The limiter checks count with `allowed` how many of a run of requests from
// one source pass at a single instant. Each object keeps state from call to call, so within a test
// the order of the calls is part of what is checked.
int allowed(RateLimiter& limiter, const std::string& source, int tries, Millis now) {
  int n = 0;
  for (int i = 0; i < tries; ++i) n += limiter.allow(source, now) ? 1 : 0;
  return n;
}

TEST(RateLimiter, EachSourceGetsItsBurstThenItsRate) {
  RateLimiter limiter({20, 40, 2000, 4000, 4096});
  EXPECT_EQ(allowed(limiter, "a", 1000, 0), 40);
  EXPECT_EQ(allowed(limiter, "b", 1000, 0), 40) << "another source has its own budget";
  // The first run left the source with nothing, so at 20 a second the 500 ms since then give back
  // exactly 10.
  EXPECT_EQ(allowed(limiter, "a", 1000, 500), 10) << "half a second refills 10";
  // The 99.5 s gap would refill 1990 at this rate; the burst caps it at 40.
  EXPECT_EQ(allowed(limiter, "a", 1000, 100000), 40) << "never more than the burst";
}

TEST(RateLimiter, TotalAndTableStayBoundedUnderManySources) {
  // Each source may pass 2 of its 3 tries, so the first 50 sources use up the total of 100 and the
  // other 9950 get nothing. The time stays at 0, so nothing is refilled.
  RateLimiter limiter({20, 2, 100, 100, 50});
  int total = 0;
  for (int s = 0; s < 10000; ++s) total += allowed(limiter, "s" + std::to_string(s), 3, 0);
  EXPECT_EQ(total, 100) << "all sources together stop at the total burst";
  EXPECT_LE(limiter.sources(), 50u);
}

TEST(CallTokens, ValidOnlyFromTheSameAddressForTenSeconds) {
  CallTokens tokens("secret");
  const std::string t = tokens.issue("[::ffff:127.0.0.5]:4569", 5000);
  std::string other_serial = t;
  // Flips one bit of the first character after the mark: everything else still matches the issued
  // token, yet it must be refused.
  other_serial[t.find('?') + 1] ^= 1;
  struct Case {
    std::string token, address;
    Millis now;
    bool valid;
  };
  // The token is issued at 5000, so 14000 is 9 s into its life and 17000 is 12 s. The last five
  // rows are malformed: no mark, nothing after it, a number too large for 64 bits, a minus sign.
  // They must be refused without upsetting the parser.
  const Case cases[] = {
      {t, "[::ffff:127.0.0.5]:4569", 5000, true},
      {t, "[::ffff:127.0.0.5]:4569", 14000, true},
      {t, "[::ffff:127.0.0.5]:4569", 17000, false},  // expired
      {t, "[::ffff:127.0.0.5]:4570", 5000, false},   // another port
      {t, "[::ffff:127.0.0.6]:4569", 5000, false},   // another host
      {t, "[::ffff:127.0.0.5]:4569", 1000, false},   // from the future
      {other_serial, "[::ffff:127.0.0.5]:4569", 5000, false},
      {CallTokens("other").issue("[::ffff:127.0.0.5]:4569", 5000), "[::ffff:127.0.0.5]:4569", 5000,
       false},
      {"", "x", 0, false},
      {"?", "x", 0, false},
      {"5?", "x", 5000, false},
      {"99999999999999999999999?ab", "x", 5000, false},
      {"-5?00", "x", 5000, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tokens.valid(c.token, c.address, c.now), c.valid) << c.token << " " << c.address;
  }
}

TEST(CallTokens, EachAdmitsOneCall) {
  CallTokens tokens("secret");
  const std::string from = "[::ffff:127.0.0.5]:4569";
  const std::string first = tokens.issue(from, 5000);
  const std::string second = tokens.issue(from, 5000);  // the same second
  EXPECT_NE(first, second);
  // A try from the wrong address must not use the token up: the next line still redeems it.
  EXPECT_FALSE(tokens.redeem(first, "[::ffff:127.0.0.6]:4569", 5100)) << "another address";
  EXPECT_TRUE(tokens.redeem(first, from, 5100));
  EXPECT_FALSE(tokens.redeem(first, from, 5200)) << "replayed";
  EXPECT_FALSE(tokens.redeem(first, from, 15000)) << "replayed late in its life";
  // Issued at the same moment as `first`, so its success at 15000 shows that `first` was refused
  // there for being spent and not for its age.
  EXPECT_TRUE(tokens.redeem(second, from, 15000)) << "another token from the same address";
  EXPECT_FALSE(tokens.redeem(first, from, 30000)) << "expired";
  EXPECT_TRUE(tokens.valid(tokens.issue(from, 30000), from, 30000));
}

TEST(TextThrottle, OncePerAddressAMinuteAndTenInAll) {
  TextThrottle throttle;
  EXPECT_TRUE(throttle.allow("a", 0));
  EXPECT_FALSE(throttle.allow("a", 59999));
  EXPECT_TRUE(throttle.allow("a", 60000));
  int told = 0;
  for (int i = 0; i < 1000; ++i) told += throttle.allow("n" + std::to_string(i), 60000) ? 1 : 0;
  EXPECT_EQ(told, TextThrottle::kMaxPerMinute - 1);  // "a" had one of the ten
  // The 1 is the refusal of "a" at 59999. Of the 1000 new names 9 got through, so 1 + 1000 - 9 =
  // 992 were suppressed.
  EXPECT_EQ(throttle.take_suppressed(), 1 + 1000 - told);
  // Taking the count also resets it.
  EXPECT_EQ(throttle.take_suppressed(), 0);
  EXPECT_TRUE(throttle.allow("late", 120000)) << "a minute on, texts flow again";
}

TEST(CalledPeers, KeepsTheMostRecentOnes) {
  CalledPeers peers;
  peers.add("first");
  // The names repeat after p9, so at most ten different ones are added; kMax adds must still push
  // "first" out.
  for (size_t i = 0; i < CalledPeers::kMax; ++i) peers.add("p" + std::to_string(i % 10));
  EXPECT_FALSE(peers.contains("first"));
  EXPECT_TRUE(peers.contains("p3"));
  EXPECT_FALSE(peers.contains("nobody"));
}

}  // namespace
}  // namespace kalvane::api
