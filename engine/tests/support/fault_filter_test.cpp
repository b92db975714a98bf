/*
 * Tests the fault filter without sockets or a real clock: datagrams are built by hand and times
 * are plain numbers passed in. Fixed rules check each action, the hold times and what a rule gets
 * to see. Seeded random rules check that runs repeat and that the rates are respected.
 */
#include "tests/support/fault_filter.h"

#include <gtest/gtest.h>

#include <bitset>

namespace kalvane::transport {
namespace {

// The tag sits in bytes[4], where later tests read it to tell datagrams apart or to decide their
// fate.
Datagram datagram(uint8_t tag) {
  return {SocketAddress::loopback_v4(4569), {0x80, 0x01, 0x00, 0x00, tag, 0x55, 0xAA}};
}

FaultRule always(FaultAction action) {
  // The action is captured by value because the returned rule outlives this call.
  return [action](Direction, const Datagram&) { return action; };
}

TEST(FaultFilter, EachActionDoesWhatItSays) {
  const auto original = datagram(7);
  {
    FaultFilter pass(1, always(FaultAction::kPass));
    const auto out = pass.process(Direction::kIncoming, original, 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes, original.bytes);
    EXPECT_EQ(out[0].peer, original.peer);
  }
  {
    FaultFilter drop(1, always(FaultAction::kDrop));
    EXPECT_TRUE(drop.process(Direction::kIncoming, original, 0).empty());
    EXPECT_FALSE(drop.next_due_ms().has_value());
    EXPECT_EQ(drop.counts().dropped, 1);
  }
  {
    FaultFilter duplicate(1, always(FaultAction::kDuplicate));
    const auto out = duplicate.process(Direction::kOutgoing, original, 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].bytes, original.bytes);
    EXPECT_EQ(out[1].bytes, original.bytes);
  }
  {
    FaultFilter corrupt(1, always(FaultAction::kCorrupt));
    const auto out = corrupt.process(Direction::kIncoming, original, 0);
    ASSERT_EQ(out.size(), 1u);
    // Fatal, because the loop below indexes both buffers by the original's length.
    ASSERT_EQ(out[0].bytes.size(), original.bytes.size());
    size_t flipped = 0;
    for (size_t i = 0; i < original.bytes.size(); ++i) {
      // XOR leaves a 1 wherever the two bytes differ, so the sum is the number of changed bits in
      // the whole datagram.
      flipped += std::bitset<8>(out[0].bytes[i] ^ original.bytes[i]).count();
    }
    EXPECT_GE(flipped, 1u);
    EXPECT_LE(flipped, 3u);
  }
}

TEST(FaultFilter, DelayedDatagramsWaitForTheirTimeAndKeepTheirOrder) {
  FaultFilter delay(1, always(FaultAction::kDelay), 100);
  // With a hold of 100 ms the three fall due at 1100, 1110 and 1120, with the outgoing one in the
  // middle.
  EXPECT_TRUE(delay.process(Direction::kIncoming, datagram(1), 1000).empty());
  EXPECT_TRUE(delay.process(Direction::kOutgoing, datagram(2), 1010).empty());
  EXPECT_TRUE(delay.process(Direction::kIncoming, datagram(3), 1020).empty());
  EXPECT_EQ(delay.next_due_ms(), 1100);
  EXPECT_TRUE(delay.release_due(Direction::kIncoming, 1099).empty());

  // 1120 is exactly when the third datagram is due, so this also checks that the limit is
  // inclusive. The outgoing one is overdue by now but must not come out with the incoming ones.
  auto due = delay.release_due(Direction::kIncoming, 1120);
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0].bytes[4], 1);
  EXPECT_EQ(due[1].bytes[4], 3);
  EXPECT_EQ(delay.next_due_ms(), 1110);  // the outgoing one is still held

  due = delay.release_due(Direction::kOutgoing, 2000);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].bytes[4], 2);
  EXPECT_FALSE(delay.next_due_ms().has_value());
}

std::vector<std::vector<uint8_t>> run(uint64_t seed) {
  // The delay rate is 0 because nothing here calls release_due(), and held datagrams would be
  // missing from the result.
  FaultFilter filter(seed, FaultFilter::Rates{0.2, 0.2, 0.0, 0.3});
  std::vector<std::vector<uint8_t>> delivered;
  for (int i = 0; i < 200; ++i) {
    // Every datagram has its own tag, 0 to 199, so the delivered bytes show which ones were
    // dropped, doubled or altered.
    for (auto& d : filter.process(Direction::kIncoming, datagram(static_cast<uint8_t>(i)), i)) {
      delivered.push_back(d.bytes);
    }
  }
  return delivered;
}

TEST(FaultFilter, SameSeedSameFaults) {
  EXPECT_EQ(run(42), run(42));
  EXPECT_NE(run(42), run(43));
}

TEST(FaultFilter, RatesAreRoughlyHonoured) {
  FaultFilter filter(7, FaultFilter::Rates{0.5, 0, 0, 0});
  for (int i = 0; i < 1000; ++i) filter.process(Direction::kOutgoing, datagram(0), i);
  EXPECT_EQ(filter.counts().dropped + filter.counts().passed, 1000);
  // About 500 drops are expected, with a standard deviation near 16, so the limits are some six
  // deviations away. That leaves room for other standard libraries, whose distributions may turn
  // the same seed into different draws.
  EXPECT_GT(filter.counts().dropped, 400);
  EXPECT_LT(filter.counts().dropped, 600);

  // All rates default to 0 and a draw is never below 0, so every datagram must pass.
  FaultFilter clean(7, FaultFilter::Rates{});
  for (int i = 0; i < 100; ++i) clean.process(Direction::kOutgoing, datagram(0), i);
  EXPECT_EQ(clean.counts().passed, 100);
}

TEST(FaultFilter, RuleSeesDirectionAndContent) {
  // Drop only outgoing frames whose fifth octet is odd.
  FaultFilter filter(1, [](Direction d, const Datagram& g) {
    return d == Direction::kOutgoing && (g.bytes[4] & 1) ? FaultAction::kDrop : FaultAction::kPass;
  });
  // Only the first call meets both conditions. The second has an even tag and the third the wrong
  // direction, so each half of the rule is shown to matter.
  EXPECT_TRUE(filter.process(Direction::kOutgoing, datagram(1), 0).empty());
  EXPECT_EQ(filter.process(Direction::kOutgoing, datagram(2), 0).size(), 1u);
  EXPECT_EQ(filter.process(Direction::kIncoming, datagram(1), 0).size(), 1u);
}

}  // namespace
}  // namespace kalvane::transport
