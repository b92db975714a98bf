// Network byte order reading and writing, shared by the protocol decoders.
#pragma once

#include <cstdint>
#include <vector>

namespace kalvane::proto {

// Two octets must be readable at p; no length is passed, so the bounds check falls to the caller.
inline uint16_t read_u16(const uint8_t* p) {
  return static_cast<uint16_t>((uint16_t{p[0]} << 8) | p[1]);
}

inline uint32_t read_u32(const uint8_t* p) {
  // Each octet is widened before its shift: left to promote to int, 0x80 << 24 would reach the
  // sign bit.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline uint64_t read_u64(const uint8_t* p) {
  return (uint64_t{read_u32(p)} << 32) | read_u32(p + 4);
}

inline void append_u16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

inline void append_u32(std::vector<uint8_t>& out, uint32_t v) {
  append_u16(out, static_cast<uint16_t>(v >> 16));
  append_u16(out, static_cast<uint16_t>(v));
}

inline void append_u64(std::vector<uint8_t>& out, uint64_t v) {
  // High half first, so the value 1 is appended as seven zero octets and then 0x01.
  append_u32(out, static_cast<uint32_t>(v >> 32));
  append_u32(out, static_cast<uint32_t>(v));
}

}  // namespace kalvane::proto
