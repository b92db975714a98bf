// iax: links (RFC 5456, section 2.1), as the command line or a browser
// hands them over: "iax:[user@]host[:port][/number[?context]]", and the
// short form "iax:number" for the default account.
#pragma once

#include <string>

struct LinkTarget {
  bool ok = false;
  std::string entry;  // the dial entry, as typed in the Extension box
  std::string error;  // why it was refused
};

// Other arguments are dial entries already and come back unchanged. A
// link never carries a password: one given ("user:secret@host") is dropped.
LinkTarget DialEntryFor(const std::string& argument);

// The longest argument accepted, in bytes (the engine's dial strings are
// shorter still; Dial checks those).
constexpr std::size_t kMaxArgumentBytes = 1024;
