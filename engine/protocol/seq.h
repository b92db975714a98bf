// Wrap-around arithmetic for sequence numbers and shortened timestamps.
#pragma once

#include <cstdint>

namespace kalvane::proto {

// Signed distance a - b between two 8-bit sequence numbers, in -128..127.
inline int seq_distance(uint8_t a, uint8_t b) { return static_cast<int8_t>(uint8_t(a - b)); }

// True when `a` comes before `b` in sequence (within half the number space).
inline bool seq_before(uint8_t a, uint8_t b) { return seq_distance(a, b) < 0; }

// True when `seqno`, received while `expected` is the next one wanted, is a
// number already seen (a duplicate or retransmission), not a gap.
inline bool seq_already_seen(uint8_t seqno, uint8_t expected) {
  return uint8_t(expected - seqno) != 0 && uint8_t(expected - seqno) < 128;
}

// Full 32-bit timestamp from its low `bits` bits `low`, given the last full
// timestamp of the call: the candidate within `threshold` ms of `last`, so
// media keeps flowing across a wrap of the low bits in either direction (a
// late frame from before the wrap stays before it).
inline uint32_t expand_low_bits(uint32_t last, uint32_t low, int bits, int64_t threshold) {
  const uint32_t span = uint32_t{1} << bits;
  const uint32_t high_mask = ~(span - 1);
  uint32_t ts = (last & high_mask) | (low & (span - 1));
  const int64_t delta = static_cast<int64_t>(ts) - static_cast<int64_t>(last);
  if (delta < -threshold && ts < high_mask) {
    ts += span;
  } else if (delta > threshold && ts >= span) {
    ts -= span;
  }
  return ts;
}

// Mini frames carry the low 16 bits of the timestamp.
inline uint32_t expand_timestamp(uint32_t last_full_ts, uint16_t ts16) {
  return expand_low_bits(last_full_ts, ts16, 16, 50000);
}

// Meta video frames carry the low 15 bits.
inline uint32_t expand_timestamp15(uint32_t last_full_ts, uint16_t ts15) {
  return expand_low_bits(last_full_ts, ts15, 15, 25000);
}

}  // namespace kalvane::proto
