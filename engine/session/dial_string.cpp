/*
 * Splits a call's dial string into its parts and derives the two forms that may be shown. All
 * three functions cut at the last "/", so they agree on where the number starts.
 */
#include "session/dial_string.h"

namespace kalvane::session {

std::optional<DialTarget> parse_dial_string(std::string_view dial) {
  DialTarget t;
  std::string_view account = dial;
  const size_t slash = dial.rfind('/');
  if (slash != std::string_view::npos) {
    account = dial.substr(0, slash);
    std::string_view number = dial.substr(slash + 1);
    const size_t at = number.find('@');
    if (at != std::string_view::npos) {
      t.context = std::string(number.substr(at + 1));
      number = number.substr(0, at);
    }
    t.number = std::string(number);
  }
  const size_t at = account.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view credentials = account.substr(0, at);
    account = account.substr(at + 1);
    const size_t colon = credentials.find(':');
    // Without a colon, `colon` is npos and substr takes the whole credentials as the user.
    t.user = std::string(credentials.substr(0, colon));
    if (colon != std::string_view::npos) t.password = std::string(credentials.substr(colon + 1));
  }
  t.host = std::string(account);
  if (t.host.empty()) return std::nullopt;
  return t;
}

std::string remote_of_dial_string(std::string_view dial) {
  const size_t slash = dial.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(dial.substr(slash + 1));
}

std::string shown_dial_string(std::string_view dial) {
  const size_t slash = dial.rfind('/');
  // The search for "@" runs backwards from the slash, so the one before a context is not taken for
  // the end of the credentials: "u:p@h/5@c" gives "h/5@c".
  const size_t at = dial.rfind('@', slash == std::string_view::npos ? dial.size() : slash);
  return std::string(at == std::string_view::npos ? dial : dial.substr(at + 1));
}

}  // namespace kalvane::session
