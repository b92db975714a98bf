// The engine takes host, user name and password of at most one field's bytes
// (app/FieldLimit.h), and start-up holds "/Accounts/" + name to the same
// limit; longer values are refused rather than cut, so that what is saved is
// exactly what registers.
#pragma once

#include <wx/string.h>

#include "app/FieldLimit.h"

constexpr size_t kMaxAccountNameBytes = kMaxFieldBytes - sizeof("/Accounts/") + 1;
constexpr size_t kMaxAccountFieldBytes = kMaxFieldBytes;

// The message explaining why an account cannot be saved; empty when it can.
wxString AccountTooLong(const wxString& name, const wxString& host, const wxString& user,
                        const wxString& password);
