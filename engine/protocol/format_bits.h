// The engine's audio format bits: the IAX2 format bits of the FORMAT and
// CAPABILITY elements, with the two wideband codecs beyond bit 31 moved into
// spare bits (session/formats.cpp maps them to and from the wire). The C
// interface's IAXC_FORMAT_* have the same values.
#pragma once

namespace kalvane::proto::format {

inline constexpr int kG723_1 = 0x0001;
inline constexpr int kGsm = 0x0002;
inline constexpr int kUlaw = 0x0004;
inline constexpr int kAlaw = 0x0008;
inline constexpr int kG726 = 0x0010;
inline constexpr int kAdpcm = 0x0020;
inline constexpr int kSlinear = 0x0040;
inline constexpr int kLpc10 = 0x0080;
inline constexpr int kG729a = 0x0100;
inline constexpr int kSpeex = 0x0200;
inline constexpr int kIlbc = 0x0400;
inline constexpr int kG722 = 0x1000;         // wideband, 16 kHz
inline constexpr int kSlinear16 = 0x8000;    // 16-bit linear at 16 kHz
inline constexpr int kSpeex16 = 0x20000000;  // Speex wideband; wire bit 33
inline constexpr int kOpus = 0x40000000;     // Opus; wire bit 34
inline constexpr int kMaxNarrowband = 0x0400;

}  // namespace kalvane::proto::format
