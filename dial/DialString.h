// Turns a dial entry into the engine's dial string "user:password@host/number".
#pragma once

#include <wx/string.h>

#include <functional>

#include "app/FieldLimit.h"

struct AccountFields {
  wxString host;
  wxString user;
  wxString password;
  bool exists = true;  // false: no account of that name; host is the name itself
};

// The host, user name and password of an account by name; an account that
// does not exist gives its own name as host and empty credentials.
using AccountLookup = std::function<AccountFields(const wxString& accountName)>;

// The engine takes a dial string of at most one field's bytes.
constexpr std::size_t kMaxDialStringBytes = kMaxFieldBytes;

// What an entry dials, or why it dials nothing.
struct DialPlan {
  wxString dial;     // "" when nothing is dialled
  wxString account;  // the account whose credentials are used; "" for none
  wxString refusal;  // why it is not dialled; never holds a password
};

// The entry is "number" or "account/number", where the account part is an
// account name, "host", "user@host" or "user:password@host". Refused: a host
// that is no server address (dial/DialHost.h), and credentials with a
// password but no "/number", which would otherwise leave as the number.
DialPlan PlanDial(const wxString& entry, const wxString& defaultAccount,
                  const AccountLookup& accounts);

// PlanDial's dial string: "" for an empty or refused entry.
wxString BuildDialString(const wxString& entry, const wxString& defaultAccount,
                         const AccountLookup& accounts);
