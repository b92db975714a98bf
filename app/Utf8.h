// Text from outside the program (the engine's events, the history and
// settings files, the hand-over socket, device names) as the toolkit can
// hold it and hand it to GTK, and back. UTF-8 here is RFC 3629's: no
// surrogates, nothing beyond U+10FFFF, no overlong forms. The toolkit's own
// conversions take U+110000 and surrogates in and then assert (or give GTK
// bytes it calls invalid) on the way out; these never do.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace utf8 {

constexpr wxUniChar::value_type kReplacement = 0xFFFD;

// Whether the bytes are UTF-8 throughout.
bool IsValid(const char* bytes, std::size_t length);
inline bool IsValid(const std::string& bytes) { return IsValid(bytes.data(), bytes.size()); }

// The text of the bytes; each sequence that is not UTF-8 becomes one U+FFFD
// (the "maximal subpart" rule: a truncated sequence is one, each stray
// byte is one).
wxString Decode(const char* bytes, std::size_t length);
inline wxString Decode(const std::string& bytes) { return Decode(bytes.data(), bytes.size()); }
// A terminated string; null gives "".
wxString Decode(const char* text);

// The UTF-8 form of text; a code point that UTF-8 cannot carry (a surrogate,
// beyond U+10FFFF) becomes U+FFFD, so the result is always valid.
std::string Encode(const wxString& text);

// Text for one line of the window, a list cell or a notification: control
// characters (C0, DEL, C1) become U+FFFD too.
wxString OneLine(const wxString& text);

// A text field of the engine or a server: UTF-8; bytes that are not read as
// Latin-1 (the text of an older server), as one line either way.
wxString FromServer(const char* bytes, std::size_t length);

}  // namespace utf8
