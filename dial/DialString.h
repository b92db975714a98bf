// Turns a dial entry into the engine's dial string "user:password@host/number".
#pragma once

#include <wx/string.h>

#include <functional>

struct AccountFields {
  wxString host;
  wxString user;
  wxString password;
};

// The host, user name and password of an account by name; an account that
// does not exist gives its own name as host and empty credentials.
using AccountLookup = std::function<AccountFields(const wxString& accountName)>;

// The engine copies dial strings into 256-byte buffers.
constexpr std::size_t kMaxDialStringBytes = 255;

// "" for an empty entry. The entry is "number" or "account/number", where the
// account part is an account name, "host", "user@host" or "user:password@host".
wxString BuildDialString(const wxString& entry, const wxString& defaultAccount,
                         const AccountLookup& accounts);
