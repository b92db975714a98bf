// G.711 against the ITU-T reference formulation (the software tools' segment
// arithmetic), for every 16-bit input and every code.
#include "media/g711.h"

#include <gtest/gtest.h>

namespace kalvane::media::g711 {
namespace {

// ITU-T reference u-law compression (16-bit input, 14 significant bits).
uint8_t ref_ulaw_compress(int16_t lin) {
  // The complement maps -1 to 0, so negative input mirrors positive input one step off and -32768
  // still fits. The bias of 33 makes sure that a leading one bit exists for the segment search.
  int absno = lin < 0 ? ((~lin) >> 2) + 33 : (lin >> 2) + 33;
  // Needed only at the top: 32767 gives 8191 + 33 = 8224, which is cut to 8191.
  if (absno > 0x1FFF) absno = 0x1FFF;
  // The segment is 1 plus the number of shifts until nothing is left: 33 >> 6 is 0 and stays in
  // segment 1, while 8191 >> 6 is 127 and ends in segment 8.
  int i = absno >> 6, segno = 1;
  while (i != 0) {
    segno++;
    i >>= 1;
  }
  const int high = 0x0008 - segno;
  // Segment and step are both stored inverted, so input 0 gives 0x7F and, with the sign bit, 0xFF.
  const int low = 0x000F - ((absno >> segno) & 0x000F);
  const int out = (high << 4) | low;
  return static_cast<uint8_t>(lin >= 0 ? out | 0x0080 : out);
}

int16_t ref_ulaw_expand(uint8_t log) {
  const int sign = log < 0x0080 ? -1 : 1;
  int mantissa = ~log;
  const int exponent = (mantissa >> 4) & 0x0007;
  const int segment = exponent + 1;
  mantissa &= 0x000F;
  const int step = 4 << segment;
  // Half a step puts the value mid-interval, and 4 * 33 takes the bias off again. For 0x80 that is
  // 16384 + 1024 * 15 + 512 - 132 = 32124.
  return static_cast<int16_t>(sign * ((0x0080 << exponent) + step * mantissa + step / 2 - 4 * 33));
}

// ITU-T reference A-law compression (16-bit input, 13 significant bits).
uint8_t ref_alaw_compress(int16_t lin) {
  int ix = lin < 0 ? (~lin) >> 4 : lin >> 4;
  // Values up to 15 are their own code in segment 0, without an implied leading bit.
  if (ix > 15) {
    int iexp = 1;
    // Halves until five bits remain: 2047 becomes 31 after six rounds, so iexp is 7.
    while (ix > 16 + 15) {
      ix >>= 1;
      iexp++;
    }
    ix -= 16;
    ix += iexp << 4;
  }
  if (lin >= 0) ix |= 0x0080;
  // A-law toggles every second bit, so input 0 is 0x80 before this and 0xD5 after.
  return static_cast<uint8_t>(ix ^ 0x0055);
}

int16_t ref_alaw_expand(uint8_t log) {
  int ix = (log ^ 0x0055) & 0x007F;
  const int iexp = ix >> 4;
  int mant = ix & 0x000F;
  // Puts back the leading bit that compression subtracted. For 0x85, iexp is 5 and mant becomes
  // 16, then 264, and the shift by 4 gives 4224.
  if (iexp > 0) mant += 16;
  mant = (mant << 4) + 0x0008;
  if (iexp > 1) mant <<= (iexp - 1);
  return static_cast<int16_t>(log > 127 ? mant : -mant);
}

TEST(G711, EveryInputEncodesAndRoundTripsAsTheReference) {
  // The counter is an int because an int16_t could never pass 32767 and end the loop.
  for (int v = -32768; v <= 32767; ++v) {
    const auto s = static_cast<int16_t>(v);
    ASSERT_EQ(linear_to_ulaw(s), ref_ulaw_compress(s)) << v;
    ASSERT_EQ(linear_to_alaw(s), ref_alaw_compress(s)) << v;
    ASSERT_EQ(ulaw_to_linear(linear_to_ulaw(s)), ref_ulaw_expand(ref_ulaw_compress(s))) << v;
    ASSERT_EQ(alaw_to_linear(linear_to_alaw(s)), ref_alaw_expand(ref_alaw_compress(s))) << v;
  }
}

TEST(G711, EveryCodeDecodesAsTheReference) {
  for (int c = 0; c < 256; ++c) {
    ASSERT_EQ(ulaw_to_linear(uint8_t(c)), ref_ulaw_expand(uint8_t(c))) << c;
    ASSERT_EQ(alaw_to_linear(uint8_t(c)), ref_alaw_expand(uint8_t(c))) << c;
  }
}

// Code points from the standard's tables (decoded values on the 16-bit scale).
struct CodePoint {
  uint8_t code;
  int16_t value;
};

TEST(G711, KnownUlawCodePoints) {
  // u-law has two codes for zero, 0xFF and 0x7F, and -1 encodes to the negative one.
  const CodePoint points[] = {{0xFF, 0},   {0x7F, 0},    {0x80, 32124}, {0x00, -32124},
                              {0xFE, 8},   {0x7E, -8},   {0xF0, 120},   {0xEF, 132},
                              {0xDF, 396}, {0x8F, 16764}};
  for (const auto& p : points) EXPECT_EQ(ulaw_to_linear(p.code), p.value) << int(p.code);
  EXPECT_EQ(linear_to_ulaw(0), 0xFF);
  EXPECT_EQ(linear_to_ulaw(-1), 0x7F);
  EXPECT_EQ(linear_to_ulaw(32767), 0x80);
  EXPECT_EQ(linear_to_ulaw(-32768), 0x00);
}

TEST(G711, KnownAlawCodePoints) {
  // A-law has no zero: the smallest decoded values are 8 and -8.
  const CodePoint points[] = {{0xD5, 8},      {0x55, -8},  {0xD4, 24},  {0xAA, 32256},
                              {0x2A, -32256}, {0xC5, 264}, {0xF5, 528}, {0x85, 4224}};
  for (const auto& p : points) EXPECT_EQ(alaw_to_linear(p.code), p.value) << int(p.code);
  EXPECT_EQ(linear_to_alaw(0), 0xD5);
  EXPECT_EQ(linear_to_alaw(-1), 0x55);
  EXPECT_EQ(linear_to_alaw(32767), 0xAA);
  EXPECT_EQ(linear_to_alaw(-32768), 0x2A);
}

TEST(G711, DecodingIsMonotonicInTheInput) {
  // Starts below the lowest decoded values, -32124 and -32256, so the first comparison passes.
  int prev_u = -40000, prev_a = -40000;
  for (int v = -32768; v <= 32767; ++v) {
    const int u = ulaw_to_linear(linear_to_ulaw(int16_t(v)));
    const int a = alaw_to_linear(linear_to_alaw(int16_t(v)));
    // Equality is allowed because neighbouring inputs often share one code.
    ASSERT_GE(u, prev_u);
    ASSERT_GE(a, prev_a);
    prev_u = u;
    prev_a = a;
  }
}

}  // namespace
}  // namespace kalvane::media::g711
