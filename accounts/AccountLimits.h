// The engine refuses a host, user name or password longer than IAXC_MAX_FIELD
// (255) bytes, and start-up builds "/Accounts/" + name in a field as long; longer values are
// refused rather than cut, so that what is saved is exactly what registers.
#pragma once

#include <wx/string.h>

constexpr size_t kMaxAccountNameBytes = 245;
constexpr size_t kMaxAccountFieldBytes = 255;

// The message explaining why an account cannot be saved; empty when it can.
wxString AccountTooLong(const wxString& name, const wxString& host, const wxString& user,
                        const wxString& password);
