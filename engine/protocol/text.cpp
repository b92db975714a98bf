#include "protocol/text.h"

#include <algorithm>
#include <cstdint>

namespace kalvane::proto {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr size_t kReplacementSize = sizeof kReplacement - 1;

// One character at the start of `s`: its length, and its code point or -1
// when the bytes are no character (then `length` covers the maximal invalid
// subpart, at least one byte).
struct Decoded {
  size_t length;
  int32_t code_point;
};

Decoded decode_one(std::string_view s) {
  const auto byte = [&s](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return {1, lead};
  size_t needed = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  int32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong below
    if (lead == 0xED) high = 0x9F;  // surrogates above
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong below
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF above
  } else {
    return {1, -1};  // a continuation byte, C0/C1 (overlong) or F5..FF
  }
  for (size_t i = 1; i <= needed; ++i) {
    if (i >= s.size()) return {i, -1};  // cut short
    const uint8_t b = byte(i);
    const uint8_t lo = i == 1 ? low : 0x80;
    const uint8_t hi = i == 1 ? high : 0xBF;
    if (b < lo || b > hi) return {i, -1};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {needed + 1, cp};
}

bool is_control(int32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

std::string clean_text(std::string_view text, TextKind kind, size_t max_bytes) {
  std::string out;
  out.reserve(std::min(text.size(), max_bytes));
  while (!text.empty()) {
    // A message's line ends as Windows writes them are line feeds.
    if (kind == TextKind::kMessage && text.size() >= 2 && text[0] == '\r' && text[1] == '\n') {
      text.remove_prefix(1);
      continue;
    }
    const Decoded d = decode_one(text);
    const bool kept_control =
        kind == TextKind::kMessage && (d.code_point == '\n' || d.code_point == '\t');
    const bool good = d.code_point >= 0 && (!is_control(d.code_point) || kept_control);
    const size_t size = good ? d.length : kReplacementSize;
    if (out.size() + size > max_bytes) break;
    if (good) {
      out.append(text.data(), d.length);
    } else {
      out.append(kReplacement, kReplacementSize);
    }
    text.remove_prefix(d.length);
  }
  return out;
}

size_t utf8_char_length(std::string_view text) {
  if (text.empty()) return 0;
  const Decoded d = decode_one(text);
  return d.code_point < 0 ? 0 : d.length;
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const Decoded d = decode_one(text);
    if (d.code_point < 0) return false;
    text.remove_prefix(d.length);
  }
  return true;
}

}  // namespace kalvane::proto
