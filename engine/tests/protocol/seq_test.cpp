#include "protocol/seq.h"

#include <gtest/gtest.h>

namespace kalvane::proto {
namespace {

TEST(ExpandTimestamp, FollowsTheLastFullTimestampAcrossTheWrap) {
  struct Case {
    const char* name;
    uint32_t last;
    uint16_t ts16;
    uint32_t expected;
  };
  const Case cases[] = {
      {"same_epoch", 0x00001000, 0x1014, 0x00001014},
      {"from_zero", 0, 20, 20},
      {"forward_across_wrap", 0x0000FFF0, 0x0004, 0x00010004},
      {"forward_across_second_wrap", 0x0001FFEC, 0x0000, 0x00020000},
      {"late_frame_from_before_wrap", 0x00010004, 0xFFF0, 0x0000FFF0},
      {"just_within_threshold_forward", 0x00000000, 50000, 50000},
      {"small_step_back", 0x00020100, 0x00F0, 0x000200F0},
      {"no_epoch_below_zero", 0x00000010, 0xFFF0, 0x0000FFF0},
      {"no_epoch_above_32_bits", 0xFFFFFFF0, 0x0010, 0xFFFF0010},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_timestamp(c.last, c.ts16), c.expected) << c.name;
}

TEST(ExpandTimestamp, FifteenBitVideoTimestampsWrapAt32768) {
  EXPECT_EQ(expand_timestamp15(0x00007FF0, 0x0004), 0x00008004u);
  EXPECT_EQ(expand_timestamp15(0x00008004, 0x7FF0), 0x00007FF0u);
  EXPECT_EQ(expand_timestamp15(0x00010000, 0x0100), 0x00010100u);
  // The marker bit above the 15 bits is not part of the time.
  EXPECT_EQ(expand_timestamp15(0x00010000, 0x8100), 0x00010100u);
}

// A stream of 20 ms frames keeps increasing through several wraps when only
// the low 16 bits are seen.
TEST(ExpandTimestamp, SteadyStreamNeverJumps) {
  uint32_t last = 0;
  for (uint32_t ts = 20; ts < 5 * 65536; ts += 20) {
    const uint32_t expanded = expand_timestamp(last, static_cast<uint16_t>(ts));
    ASSERT_EQ(expanded, ts);
    last = expanded;
  }
}

TEST(SequenceNumbers, CompareAcrossTheWrap) {
  struct Case {
    uint8_t a, b;
    int distance;
  };
  const Case cases[] = {{5, 3, 2},   {3, 5, -2},    {0, 255, 1},   {255, 0, -1},
                        {10, 10, 0}, {127, 0, 127}, {128, 0, -128}};
  for (const auto& c : cases) {
    EXPECT_EQ(seq_distance(c.a, c.b), c.distance) << int(c.a) << " " << int(c.b);
    EXPECT_EQ(seq_before(c.a, c.b), c.distance < 0) << int(c.a) << " " << int(c.b);
  }
}

TEST(SequenceNumbers, AlreadySeenMeansDuplicateNotGap) {
  struct Case {
    uint8_t seqno, expected;
    bool seen;
  };
  const Case cases[] = {
      {4, 5, true},     // the frame before the expected one again
      {5, 5, false},    // the expected one
      {6, 5, false},    // a gap: one frame missing
      {255, 0, true},   // duplicate across the wrap
      {0, 255, false},  // gap across the wrap
      {134, 5, true},   // 127 back: still a duplicate
      {133, 5, false},  // 128 back: taken as a gap
  };
  for (const auto& c : cases) {
    EXPECT_EQ(seq_already_seen(c.seqno, c.expected), c.seen)
        << int(c.seqno) << " vs " << int(c.expected);
  }
}

}  // namespace
}  // namespace kalvane::proto
