#include "app/EngineText.h"

#include "app/Utf8.h"

std::string EngineText(const wxString& text, std::size_t maxBytes) {
  std::string s = utf8::Encode(text);
  if (s.size() <= maxBytes) return s;
  std::size_t end = maxBytes;
  // Step back over continuation bytes (10xxxxxx) to a character start.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.resize(end);
  return s;
}
