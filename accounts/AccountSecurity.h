// An account's security settings (encryption policy, never sending the
// password in the clear): reading and writing them with the account,
// handing them to the engine with the registration, and what the session
// has learnt about each account's password.
#pragma once

#include <wx/confbase.h>
#include <wx/string.h>

#include <functional>

#include "iaxc.h"

struct AccountSecurity {
  int encryption = IAXC_ENCRYPTION_IF_OFFERED;  // IAXC_ENCRYPTION_*
  bool neverPlaintext = false;

  int EngineFlags() const;
};

// The settings of the account group `group` (e.g. "/Accounts/office"). An
// older file without them, or a value this version does not know, reads as
// "If offered" and plaintext allowed.
AccountSecurity ReadAccountSecurity(const wxConfigBase& config, const wxString& group);
void WriteAccountSecurity(wxConfigBase& config, const wxString& group,
                          const AccountSecurity& security);

// Hands the settings to the engine, then registers; remembers which account
// the registration is for. Returns the registration id (-1 on failure).
int RegisterAccount(const wxString& account, const char* user, const char* pass, const char* host,
                    const AccountSecurity& security);

// Ends this session's registrations of `account` at the engine (a renamed,
// removed or saved-again account must not stay registered twice).
void UnregisterAccount(const wxString& account);

// The account that this session's registration `id` is for; "" for none
// (-1, or an account unregistered since).
wxString RegisteredAccountName(int id);

// Who hears the outcome of registrations (the account editor while it is
// open); null for no one. The frame passes every registration event on.
using RegistrationListener = std::function<void(const wxString& account, int reply)>;
void SetRegistrationListener(RegistrationListener listener);
void TellRegistrationListener(const iaxc_ev_registration& reg);

// A registration event: notes an account whose password the server took in
// the clear. True the first time in this session for that account.
bool NoteRegistrationEvent(const iaxc_ev_registration& reg);
bool PasswordSentInClear(const wxString& account);

// The text of an account row's Security cell.
wxString SecurityText(const AccountSecurity& security, bool sentInClear);
