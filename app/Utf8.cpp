/*
 * Converts between bytes and toolkit text without failing on bad input: what cannot be carried
 * becomes U+FFFD. IsValid and Decode both walk the bytes with Next, one sequence at a time, and
 * differ in what they do at a bad one; Encode goes the other way through Append. OneLine also
 * replaces control characters, and FromServer chooses UTF-8 or Latin-1 for a whole field before
 * passing it through OneLine.
 */
#include "app/Utf8.h"

#include <cstring>

namespace utf8 {

namespace {

using CodePoint = std::uint32_t;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one character at bytes[i]; returns its length (0 for a sequence
// that is not UTF-8, whose maximal subpart is then `*bad` bytes long).
std::size_t Next(const unsigned char* s, std::size_t n, std::size_t i, CodePoint* cp,
                 std::size_t* bad) {
  const unsigned char c = s[i];
  *bad = 1;
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  std::size_t extra = 0;
  CodePoint value = 0;
  // The second byte's range excludes overlong forms, surrogates and
  // anything beyond U+10FFFF (RFC 3629, section 4).
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    extra = 1;
    value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2;
    value = c & 0x0F;
    // For example, E0 80 80 would be an overlong zero and ED A0 80 the surrogate U+D800; both fail
    // at the second byte.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3;
    value = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes, C0, C1 and F5 to FF cannot start a sequence; *bad is still 1, so
    // Decode replaces and skips just this byte.
    return 0;
  }
  // E2 82 AC gives 0x2, then 0x82, then 0x20AC. With E2 82 41 the third byte fails while *bad is
  // 2, so one replacement covers E2 82 and the 41 is read afresh as a letter.
  for (std::size_t k = 1; k <= extra; ++k) {
    if (i + k >= n) return 0;
    const unsigned char d = s[i + k];
    if (k == 1 ? (d < lo || d > hi) : !IsContinuation(d)) return 0;
    value = (value << 6) | (d & 0x3F);
    *bad = k + 1;
  }
  *cp = value;
  return extra + 1;
}

bool Encodable(CodePoint cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

bool IsControl(CodePoint cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

void Append(std::string& out, CodePoint cp) {
  // Replaced before the length is chosen, so the replacement itself takes the three-byte branch
  // (EF BF BD).
  if (!Encodable(cp)) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

bool IsValid(const char* bytes, std::size_t length) {
  if (!bytes) return length == 0;
  const auto* s = reinterpret_cast<const unsigned char*>(bytes);
  CodePoint cp = 0;
  std::size_t bad = 0;
  for (std::size_t i = 0; i < length;) {
    const std::size_t used = Next(s, length, i, &cp, &bad);
    if (used == 0) return false;
    i += used;
  }
  return true;
}

wxString Decode(const char* bytes, std::size_t length) {
  wxString text;
  if (!bytes) return text;
  text.reserve(length);
  const auto* s = reinterpret_cast<const unsigned char*>(bytes);
  CodePoint cp = 0;
  std::size_t bad = 0;
  for (std::size_t i = 0; i < length;) {
    const std::size_t used = Next(s, length, i, &cp, &bad);
    if (used == 0) {
      text += wxUniChar(kReplacement);
      i += bad;
    } else {
      text += wxUniChar(cp);
      i += used;
    }
  }
  return text;
}

wxString Decode(const char* text) { return text ? Decode(text, std::strlen(text)) : wxString(); }

std::string Encode(const wxString& text) {
  std::string out;
  out.reserve(text.length());
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it)
    Append(out, static_cast<CodePoint>((*it).GetValue()));
  return out;
}

wxString OneLine(const wxString& text) {
  wxString out;
  out.reserve(text.length());
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    const CodePoint cp = static_cast<CodePoint>((*it).GetValue());
    out += IsControl(cp) || !Encodable(cp) ? wxUniChar(kReplacement) : *it;
  }
  return out;
}

wxString FromServer(const char* bytes, std::size_t length) {
  if (!bytes) return wxString();
  // One bad byte turns the whole field to Latin-1: a lone E9 becomes U+00E9, but a well-formed C3
  // A9 in the same field then becomes two characters.
  if (IsValid(bytes, length)) return OneLine(Decode(bytes, length));
  wxString latin1;
  latin1.reserve(length);
  for (std::size_t i = 0; i < length; ++i)
    latin1 += wxUniChar(static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
  return OneLine(latin1);
}

}  // namespace utf8
