// Text handed to the engine: at most one field's bytes of UTF-8
// (app/FieldLimit.h). Longer text is shortened at a character boundary,
// never cut inside a multi-byte sequence.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <string>

#include "app/FieldLimit.h"

constexpr std::size_t kEngineTextMax = kMaxFieldBytes;

// The UTF-8 form of text, shortened to at most maxBytes bytes.
std::string EngineText(const wxString& text, std::size_t maxBytes = kEngineTextMax);

// Copies text into buf (always terminated, shortened to fit).
template <std::size_t N>
void CopyEngineText(char (&buf)[N], const wxString& text) {
  static_assert(N > 0, "buffer needs room for the terminator");
  const std::string s = EngineText(text, N - 1);
  s.copy(buf, s.size());
  buf[s.size()] = '\0';
}
