// The dial string the program hands to iaxc_call:
// "user:password@host[:port]/number[@context]".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kalvane::session {

struct DialTarget {
  std::string user;
  std::string password;
  std::string host;  // as written, port included ("pbx:4570", "[::1]:4569")
  std::string number;
  std::string context;  // empty: the server's default for the user
};

// The number part ends at the last "/", the credentials at the last "@"
// before it, and the user at the first ":" of the credentials, so a password
// may itself hold ":" or "@". nullopt when no host is named.
std::optional<DialTarget> parse_dial_string(std::string_view dial);

// What the call list shows as the remote number: everything after the last
// "/" (empty when there is none).
std::string remote_of_dial_string(std::string_view dial);

// The dial string as events may carry it: "host[:port]/number[@context]",
// without user or password.
std::string shown_dial_string(std::string_view dial);

}  // namespace kalvane::session
