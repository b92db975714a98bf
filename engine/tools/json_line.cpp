#include "json_line.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "protocol/text.h"

namespace kalvane::tools {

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
      const size_t len = proto::utf8_char_length(std::string_view(text).substr(i));
      if (len == 0) {
        out += "\\ufffd";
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
