/*
 * Turns an argument into a dial entry, or into a refusal that carries its reason. Text without the
 * scheme skips the link parsing; a link is taken apart in order: context after '?', then host
 * before the first '/', then number. The parts are split while still escaped and decoded
 * afterwards, so an escaped separator cannot move a boundary. For example
 * "iax:user:pw@pbx:4569/100?home" becomes "user@pbx:4569/100@home".
 */
#include "link/IaxLink.h"

#include <cctype>

#include "app/Utf8.h"

namespace {

// Takes an unsigned char because a UTF-8 byte of 0x80 or more would be negative in a signed char
// and count as below 0x20.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX; false for a broken escape or a decoded character that would
// change how the entry is split ('/', '@', ':') or a control character.
bool Decode(const std::string& in, std::string* out, const char* forbidden) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // Both digits must exist: "%41" (size 3) passes and gives 4 * 16 + 1 = 65, 'A', while "%4"
      // is refused.
      if (i + 2 >= in.size()) return false;
      const int high = Hex(in[i + 1]), low = Hex(in[i + 2]);
      if (high < 0 || low < 0) return false;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (IsControl(static_cast<unsigned char>(c))) return false;
    for (const char* f = forbidden; *f; ++f)
      if (c == *f) return false;
    *out += c;
  }
  return true;
}

// The length test comes first, as it guards the four index reads.
bool HasScheme(const std::string& text) {
  return text.size() >= 4 && std::tolower(static_cast<unsigned char>(text[0])) == 'i' &&
         std::tolower(static_cast<unsigned char>(text[1])) == 'a' &&
         std::tolower(static_cast<unsigned char>(text[2])) == 'x' && text[3] == ':';
}

LinkTarget Refuse(const std::string& why) {
  LinkTarget t;
  t.error = why;
  return t;
}

}  // namespace

LinkTarget DialEntryFor(const std::string& argument) {
  if (argument.size() > kMaxArgumentBytes) return Refuse("the link is too long");
  for (unsigned char c : argument)
    if (IsControl(c)) return Refuse("the link holds control characters");
  if (!HasScheme(argument)) {
    // An empty argument also ends here, with ok set and an empty entry; the hand-over side tests
    // for that itself.
    LinkTarget t;
    t.ok = true;
    t.entry = argument;
    return t;
  }
  std::string rest = argument.substr(4);
  if (rest.compare(0, 2, "//") == 0) rest.erase(0, 2);  // some browsers add it

  std::string context;
  // The context goes first, so that a '/' in it is not taken for the end of the host.
  const size_t query = rest.find('?');
  if (query != std::string::npos) {
    if (!Decode(rest.substr(query + 1), &context, "/@:?"))
      return Refuse("the link's context is not valid");
    rest.erase(query);
  }
  std::string authority, rawNumber;
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) {
    rawNumber = rest;  // "iax:number": the default account dials it
  } else {
    authority = rest.substr(0, slash);
    rawNumber = rest.substr(slash + 1);
    if (authority.empty()) return Refuse("the link names no host");
  }
  std::string number;
  if (!Decode(rawNumber, &number, "/@:")) return Refuse("the link's number is not valid");
  if (number.empty()) return Refuse("the link names no number");

  std::string entry;
  if (!authority.empty()) {
    std::string host = authority, user;
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
      std::string userinfo = authority.substr(0, at);
      // With the last '@' as the boundary, "user:p@ss@host" still loses its whole password: the
      // user part is "user:p@ss", cut at the first ':'.
      userinfo = userinfo.substr(0, userinfo.find(':'));  // never a password from a link
      host = authority.substr(at + 1);
      if (!Decode(userinfo, &user, "/@:")) return Refuse("the link's user name is not valid");
    }
    if (host.empty()) return Refuse("the link names no host");
    // The host is not decoded, so an escape in it is refused rather than passed on.
    for (char c : host)
      if (c == '%' || c == '/' || c == '@') return Refuse("the link's host is not valid");
    entry = (user.empty() ? std::string() : user + "@") + host + "/";
  }
  entry += number;
  if (!context.empty()) entry += "@" + context;
  // Escapes can spell bytes that are no text (%F4%90%80%80 is beyond Unicode).
  if (!utf8::IsValid(entry)) return Refuse("the link is not UTF-8 text");
  LinkTarget t;
  t.ok = true;
  t.entry = entry;
  return t;
}
