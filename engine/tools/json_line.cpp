/*
 * Builds one flat JSON object as text. Each add call writes a quoted key through key() and then
 * its value to body_, which holds the members without braces; str() in the header wraps them.
 * Strings and keys pass through json_quote(), which relies on utf8_length() to replace bytes that
 * are not valid UTF-8.
 */
#include "json_line.h"

#include <cmath>
#include <cstdio>

namespace kalvane::tools {

namespace {

// Length of the valid UTF-8 sequence at text[i], 0 when it is not valid.
size_t utf8_length(const std::string &text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only start overlong forms, so no
  // lead below 0xC2 counts; 0xC3 gives 2.
  size_t len = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
  if (len == 0 || i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  if (lead == 0xE0 && byte(i + 1) < 0xA0) return 0;   // overlong
  if (lead == 0xED && byte(i + 1) >= 0xA0) return 0;  // surrogate
  if (lead == 0xF0 && byte(i + 1) < 0x90) return 0;   // overlong
  if (lead == 0xF4 && byte(i + 1) >= 0x90) return 0;  // beyond U+10FFFF
  return len;
}

}  // namespace

std::string json_quote(const std::string &text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else if (c >= 0x80) {
      const size_t len = utf8_length(text, i);
      if (len == 0) {
        out += "\\ufffd";
        // Only one byte is skipped, so decoding resumes at the next: E2 82 followed by "a" gives
        // two replacements and the a.
        ++i;
      } else {
        out.append(text, i, len);
        i += len;
      }
      continue;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out + "\"";
}

void JsonLine::key(const char *name) {
  // Nothing in body_ yet means the first member, which takes no comma.
  if (!body_.empty()) body_ += ", ";
  body_ += json_quote(name) + ": ";
}

JsonLine &JsonLine::add(const char *name, const std::string &value) {
  key(name);
  body_ += json_quote(value);
  return *this;
}

JsonLine &JsonLine::add(const char *name, long value) {
  key(name);
  body_ += std::to_string(value);
  return *this;
}

JsonLine &JsonLine::add(const char *name, double value) {
  key(name);
  // JSON has no notation for NaN or infinity.
  if (!std::isfinite(value)) {
    body_ += "null";
  } else {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", value);
    body_ += buf;
  }
  return *this;
}

JsonLine &JsonLine::add_bool(const char *name, bool value) {
  key(name);
  body_ += value ? "true" : "false";
  return *this;
}

JsonLine &JsonLine::add_raw(const char *name, const std::string &value) {
  key(name);
  body_ += value;
  return *this;
}

}  // namespace kalvane::tools
