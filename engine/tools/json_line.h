// Builds one JSON object per line for the command-line client's output.
#pragma once

#include <string>

namespace kalvane::tools {

class JsonLine {
 public:
  JsonLine &add(const char *key, const std::string &value);
  JsonLine &add(const char *key, const char *value) { return add(key, std::string(value)); }
  JsonLine &add(const char *key, long value);
  JsonLine &add(const char *key, int value) { return add(key, static_cast<long>(value)); }
  JsonLine &add(const char *key, double value);
  JsonLine &add_bool(const char *key, bool value);
  // value is already JSON (an array or object).
  JsonLine &add_raw(const char *key, const std::string &value);
  std::string str() const { return "{" + body_ + "}"; }

 private:
  void key(const char *name);
  std::string body_;
};

// A JSON string literal, quotes included. Invalid UTF-8 bytes become
// U+FFFD so that the line stays valid JSON whatever the peer sent.
std::string json_quote(const std::string &text);

}  // namespace kalvane::tools
