/*
 * Looks at each call once, at its first event that is both active and complete, and either
 * remembers in the settings that its account had an encrypted call or returns a warning when that
 * memory exists and this call is plain.
 */
#include "calls/EncryptionNotice.h"

#include <wx/intl.h>

#include <set>

#include "accounts/AccountSecurity.h"
#include "app/Settings.h"
#include "app/SharedSettings.h"
#include "app/Utf8.h"
#include "calls/Appearances.h"
#include "history/CallLog.h"

namespace calls {

namespace {

// Appearances whose current call has been looked at once it was answered.
std::set<int>& Judged() {
  static std::set<int> judged;
  return judged;
}

}  // namespace

wxString EncryptionNotice(const iaxc_ev_call_state& event) {
  if (!(event.state & IAXC_CALL_STATE_ACTIVE)) {
    // A later call can come in under the same number and must be looked at afresh.
    Judged().erase(event.callNo);
    return wxString();
  }
  // The insert runs only once the call is complete, so events while it rings do not use up its one
  // look.
  if (!(event.state & IAXC_CALL_STATE_COMPLETE) || !Judged().insert(event.callNo).second)
    return wxString();
  const TrackedCall* call = Appearances().Find(event.callNo);
  if (!call) return wxString();
  const wxString account = utf8::Decode(history::AccountOf(*call));
  if (account.empty()) return wxString();
  const auto config = SharedSettings();
  const wxString group = "/Accounts/" + account;
  if (!config->HasGroup(group)) return wxString();
  const wxString key = group + "/EncryptedBefore";
  const bool before = config->Read(key, 0L) != 0;
  if (event.state & IAXC_CALL_STATE_ENCRYPTED) {
    // Skipped once the shared copy has the flag, which saves opening the file for each encrypted
    // call.
    if (!before) {
      // Into the file; the shared copy reads it from there next time.
      const auto file = OpenSettings();
      file->Write(key, 1L);
    }
    return wxString();
  }
  if (!before || ReadAccountSecurity(*config, group).encryption != IAXC_ENCRYPTION_IF_OFFERED)
    return wxString();
  return wxString::Format(
      _("This call is not encrypted, although calls of the account %s were before."), account);
}

}  // namespace calls
