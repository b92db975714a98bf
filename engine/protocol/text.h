// Text that arrives from outside (information elements, TEXT frames, device
// names) made fit to show: valid UTF-8 with no control characters, so that
// nothing above the engine ever holds a string it cannot encode or draw.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kalvane::proto {

enum class TextKind {
  kLine,     // a name, number or reason: one line, every control character replaced
  kMessage,  // a message typed by a person: line feeds and tabs stay (CR LF becomes LF)
};

// The longest text an event field holds (its terminating NUL aside).
inline constexpr size_t kMaxTextBytes = 255;

// `text` with every invalid UTF-8 sequence (stray continuation bytes,
// overlong forms, surrogates, code points beyond U+10FFFF, sequences cut
// short) and every control character (C0, DEL, C1; NUL included) replaced by
// U+FFFD, one per maximal invalid subpart. At most `max_bytes` long, cut
// before a character that would not fit whole.
std::string clean_text(std::string_view text, TextKind kind = TextKind::kLine,
                       size_t max_bytes = std::string::npos);

// True when `text` is well-formed UTF-8 (controls allowed).
bool is_valid_utf8(std::string_view text);

// The length of the well-formed character `text` starts with; 0 when it
// starts with none (or is empty).
size_t utf8_char_length(std::string_view text);

}  // namespace kalvane::proto
