// The engine copies host, user name and password into 256-byte buffers, and
// start-up builds "/Accounts/" + name in one; longer values are refused
// rather than cut, so that what is saved is exactly what registers.
#pragma once

#include <wx/string.h>

constexpr size_t kMaxAccountNameBytes = 245;
constexpr size_t kMaxAccountFieldBytes = 255;

// The message explaining why an account cannot be saved; empty when it can.
wxString AccountTooLong(const wxString& name, const wxString& host, const wxString& user,
                        const wxString& password);
