/*
 * Translates an account's security settings between the configuration, the engine's flags and
 * display text, and keeps two tables in memory for the session: registration ids with their
 * account names, and the names of accounts whose password went out in the clear. RegisterAccount
 * fills the first table, and registration events are matched to an account through it, so an event
 * with an unlisted id is ignored. UnregisterAccount clears an account from both.
 */
#include "accounts/AccountSecurity.h"

#include <wx/intl.h>

#include <map>
#include <set>

namespace {

// The stored words must stay in lower case, because ReadAccountSecurity lowers the configured text
// before comparing.
const struct {
  int policy;
  const char* stored;
} kPolicies[] = {{IAXC_ENCRYPTION_OFF, "off"},
                 {IAXC_ENCRYPTION_IF_OFFERED, "if offered"},
                 {IAXC_ENCRYPTION_REQUIRED, "required"}};

// Registration ids of this session and the accounts they belong to (GUI
// thread only).
std::map<int, wxString>& RegisteredAccounts() {
  static std::map<int, wxString> accounts;
  return accounts;
}

std::set<wxString>& AccountsSentInClear() {
  static std::set<wxString> accounts;
  return accounts;
}

}  // namespace

int AccountSecurity::EngineFlags() const {
  return encryption | (neverPlaintext ? IAXC_SECURITY_NO_PLAINTEXT : 0);
}

AccountSecurity ReadAccountSecurity(const wxConfigBase& config, const wxString& group) {
  AccountSecurity s;
  const wxString stored = config.Read(group + "/Encryption", "if offered").Lower();
  // A word that matches no row leaves the struct's default policy in place.
  for (const auto& p : kPolicies)
    if (stored == p.stored) s.encryption = p.policy;
  bool never = false;
  // Read returns false when the entry is absent, which also gives false here.
  s.neverPlaintext = config.Read(group + "/NeverSendPasswordInClear", &never) && never;
  return s;
}

void WriteAccountSecurity(wxConfigBase& config, const wxString& group,
                          const AccountSecurity& security) {
  // A policy without a row writes nothing, so an earlier Encryption entry would stay.
  for (const auto& p : kPolicies)
    if (security.encryption == p.policy) config.Write(group + "/Encryption", p.stored);
  config.Write(group + "/NeverSendPasswordInClear", security.neverPlaintext);
}

int RegisterAccount(const wxString& account, const char* user, const char* pass, const char* host,
                    const AccountSecurity& security) {
  iaxc_set_account_security(user, "", host, security.EngineFlags());
  const int id = iaxc_register(user, pass, host);
  // A failed registration has a negative id and gets no entry, so no later event can match it.
  if (id >= 0) RegisteredAccounts()[id] = account;
  return id;
}

void UnregisterAccount(const wxString& account) {
  auto& accounts = RegisteredAccounts();
  // One account may have several ids, so the walk goes to the end; erase returns the next valid
  // iterator.
  for (auto it = accounts.begin(); it != accounts.end();) {
    if (it->second == account) {
      iaxc_unregister(it->first);
      it = accounts.erase(it);
    } else {
      ++it;
    }
  }
  // With the mark gone, the next plaintext event for this name counts as the first again.
  AccountsSentInClear().erase(account);
}

wxString RegisteredAccountName(int id) {
  auto it = RegisteredAccounts().find(id);
  return it == RegisteredAccounts().end() ? wxString() : it->second;
}

namespace {

RegistrationListener& Listener() {
  static RegistrationListener listener;
  return listener;
}

}  // namespace

void SetRegistrationListener(RegistrationListener listener) { Listener() = std::move(listener); }

void TellRegistrationListener(const iaxc_ev_registration& reg) {
  auto it = RegisteredAccounts().find(reg.id);
  // Calling an empty std::function would throw, hence the second test.
  if (it == RegisteredAccounts().end() || !Listener()) return;
  Listener()(it->second, reg.reply);
}

bool NoteRegistrationEvent(const iaxc_ev_registration& reg) {
  if (!(reg.flags & IAXC_REGISTRATION_FLAG_PLAINTEXT)) return false;
  auto it = RegisteredAccounts().find(reg.id);
  if (it == RegisteredAccounts().end()) return false;
  // The second member of insert's result is true only when the name was not yet in the set.
  return AccountsSentInClear().insert(it->second).second;
}

bool PasswordSentInClear(const wxString& account) {
  return AccountsSentInClear().count(account) > 0;
}

wxString SecurityText(const AccountSecurity& security, bool sentInClear) {
  wxString text;
  switch (security.encryption) {
    case IAXC_ENCRYPTION_OFF:
      text = _("No encryption");
      break;
    case IAXC_ENCRYPTION_REQUIRED:
      text = _("Encryption required");
      break;
    default:
      text = _("Encryption if offered");
      break;
  }
  if (security.neverPlaintext && security.encryption != IAXC_ENCRYPTION_REQUIRED)
    text << _(", never a password in the clear");
  if (sentInClear) text << _(" - WARNING: password sent in the clear");
  return text;
}
