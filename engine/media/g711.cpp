/*
 * Converts samples to and from G.711 by table lookup. The constexpr functions work out single
 * codes, make_table runs them over every possible input, and the four public functions only index
 * the resulting arrays. Encoding first drops the low 2 bits of a sample for u-law or 4 for A-law,
 * which fixes the table sizes at 16384 and 4096.
 */
#include "media/g711.h"

#include <array>
#include <cstddef>

namespace kalvane::media::g711 {
namespace {

// u-law: 8 segments over a biased 14-bit magnitude; the code is stored
// inverted, sign bit set for positive values.
constexpr int kUlawBias = 33;

constexpr int16_t ulaw_decode_value(uint8_t code) {
  const int inverted = static_cast<uint8_t>(~code);
  const int segment = (inverted >> 4) & 0x07;
  const int step = inverted & 0x0F;
  const int magnitude = (((step << 1) + kUlawBias) << segment) - kUlawBias;  // 14-bit
  return static_cast<int16_t>((inverted & 0x80) ? -(magnitude << 2) : (magnitude << 2));
}

constexpr uint8_t ulaw_encode_14(int v14) {  // v14: sample >> 2, -8192..8191
  const bool negative = v14 < 0;
  int magnitude = (negative ? ~v14 : v14) + kUlawBias;
  // The clip keeps the segment at 7 or less. Sample 1000 gives 250 + 33 = 283, segment 3 and step
  // 1, so the code is 0xCE, which decodes to 988.
  if (magnitude > 0x1FFF) magnitude = 0x1FFF;
  int segment = 0;
  while ((magnitude >> (segment + 6)) != 0) ++segment;
  const int step = (magnitude >> (segment + 1)) & 0x0F;
  const int code = (segment << 4) | step;
  return static_cast<uint8_t>(~code & 0x7F) | (negative ? 0x00 : 0x80);
}

// A-law: a linear first segment, then 7 doubling segments over a 12-bit
// magnitude; even bits inverted on the wire.
constexpr int16_t alaw_decode_value(uint8_t code) {
  const int c = code ^ 0x55;
  const int segment = (c >> 4) & 0x07;
  // The 8 puts the value mid-step, so the smallest outputs are 8 and -8, never 0.
  int value = ((c & 0x0F) << 4) + 8;
  if (segment > 0) value = (value + 0x100) << (segment - 1);
  return static_cast<int16_t>((c & 0x80) ? value : -value);
}

constexpr uint8_t alaw_encode_12(int v12) {  // v12: sample >> 4, -2048..2047
  const bool negative = v12 < 0;
  const int magnitude = negative ? ~v12 : v12;
  int code = 0;
  if (magnitude < 16) {
    code = magnitude;
  } else {
    // Sample 1000 has magnitude 62: segment 2, step 15, code 0xFA, which decodes to 1008.
    int segment = 1;
    while ((magnitude >> (segment + 4)) != 0) ++segment;
    code = (segment << 4) | ((magnitude >> (segment - 1)) & 0x0F);
  }
  return static_cast<uint8_t>((code | (negative ? 0x00 : 0x80)) ^ 0x55);
}

template <std::size_t N, typename T, typename F>
constexpr std::array<T, N> make_table(F f, int first) {
  std::array<T, N> t{};
  for (std::size_t i = 0; i < N; ++i) t[i] = f(first + static_cast<int>(i));
  return t;
}

const auto kUlawDecode =
    make_table<256, int16_t>([](int c) { return ulaw_decode_value(static_cast<uint8_t>(c)); }, 0);
const auto kAlawDecode =
    make_table<256, int16_t>([](int c) { return alaw_decode_value(static_cast<uint8_t>(c)); }, 0);
const auto kUlawEncode = make_table<16384, uint8_t>(ulaw_encode_14, -8192);
const auto kAlawEncode = make_table<4096, uint8_t>(alaw_encode_12, -2048);

}  // namespace

// The shift rounds down and the offset moves the lowest value to index 0: -32768 becomes -8192,
// then 0.
uint8_t linear_to_ulaw(int16_t sample) { return kUlawEncode[(sample >> 2) + 8192]; }
int16_t ulaw_to_linear(uint8_t code) { return kUlawDecode[code]; }
uint8_t linear_to_alaw(int16_t sample) { return kAlawEncode[(sample >> 4) + 2048]; }
int16_t alaw_to_linear(uint8_t code) { return kAlawDecode[code]; }

}  // namespace kalvane::media::g711
