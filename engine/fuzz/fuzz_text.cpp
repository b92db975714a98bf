// libFuzzer target: the text sanitiser. Whatever the bytes, the result is
// well-formed UTF-8 without control characters, within the limit, and
// cleaning it again changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/text.h"

using kalvane::proto::TextKind;

namespace {

bool has_control(std::string_view s, bool message) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (message && (b == '\n' || b == '\t')) continue;
    if (b < 0x20 || b == 0x7F) return true;
    // C1 controls: U+0080..U+009F, encoded C2 80..C2 9F.
    if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) return true;
  }
  return false;
}

void check(std::string_view in, TextKind kind, size_t max) {
  const std::string out = kalvane::proto::clean_text(in, kind, max);
  if (!kalvane::proto::is_valid_utf8(out)) std::abort();
  if (out.size() > max) std::abort();
  if (has_control(out, kind == TextKind::kMessage)) std::abort();
  if (kalvane::proto::clean_text(out, kind, max) != out) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  check(in, TextKind::kLine, std::string::npos);
  check(in, TextKind::kMessage, std::string::npos);
  // The event fields hold kMaxTextBytes; a limit from the input exercises the cut.
  const size_t max = size > 0 ? data[0] : kalvane::proto::kMaxTextBytes;
  check(in, TextKind::kLine, max);
  check(in, TextKind::kMessage, kalvane::proto::kMaxTextBytes);
  return 0;
}
