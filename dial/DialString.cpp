/*
 * Cuts a dial entry into its parts, fills in the credentials and returns either a dial string or a
 * refusal. The entry is split at its last slash into account and number, then the account at its
 * last "@" into credentials and host. A host without credentials is looked up as an account name,
 * and the fields found replace host, user and password. The host is checked after that, so typed
 * and stored hosts meet the same test.
 */
#include "dial/DialString.h"

#include <wx/intl.h>

#include "dial/DialEntry.h"
#include "dial/DialHost.h"

namespace {

// Text before and after the last `sep`; with none, `before` is empty and
// `after` gets all of it.
void SplitAtLast(const wxString& text, wxUniChar sep, wxString& before, wxString& after) {
  const int at = text.Find(sep, true);
  if (at == wxNOT_FOUND) {
    before.clear();
    after = text;
  } else {
    before = text.Left(at);
    after = text.Mid(at + 1);
  }
}

// "user:password@host" typed without "/number".
bool IsCredentialsWithoutNumber(const wxString& entry) {
  // The colon must stand before the last "@": "600@host:4569" is not caught here,
  // "user:secret@host" is.
  if (entry.Contains("/")) return false;
  const int at = entry.Find('@', true);
  return at != wxNOT_FOUND && entry.Left(at).Contains(":");
}

DialPlan Refused(const wxString& why) {
  DialPlan plan;
  plan.refusal = why;
  return plan;
}

}  // namespace

DialPlan PlanDial(const wxString& entry, const wxString& defaultAccount,
                  const AccountLookup& accounts) {
  // Both dial and refusal stay empty here, which sets an empty entry apart from a refused one.
  if (entry.empty()) return DialPlan{};
  if (IsCredentialsWithoutNumber(entry))
    return Refused(
        _("Not dialled: a user name and password need a number after them, as in "
          "user:password@host/600."));
  wxString account, number;
  SplitAtLast(entry, '/', account, number);
  const bool named = !account.empty();
  // "600" and "/600" both leave the account empty and take the default.
  if (account.empty()) account = defaultAccount;
  const bool noAccount = account.empty();
  // With no default either, the whole text is tried as the host: "example.com" becomes
  // ":@example.com/s" when no account has that name.
  if (noAccount) {
    account = number;
    number = "s";
  }
  wxString credentials, host;
  SplitAtLast(account, '@', credentials, host);
  // The first colon ends the user name, so a password may hold colons itself: "u:a:b" gives "u"
  // and "a:b".
  wxString user = credentials.BeforeFirst(':');
  wxString password =
      credentials.Find(':') == wxNOT_FOUND ? wxString() : credentials.AfterFirst(':');
  DialPlan plan;
  if (credentials.empty() && IsPlainEntryName(host)) {
    const AccountFields fields = accounts(host);
    if (fields.exists) {
      plan.account = host;
      // An existing account with a bad host is refused here, so that the message names the
      // account; the check below would say that no such account exists.
      if (!IsDialableHost(fields.host))
        return Refused(wxString::Format(_("Not dialled: the account %s has no usable host "
                                          "(\"%s\"): correct it in Options > Accounts."),
                                        host, fields.host));
    }
    host = fields.host;
    user = fields.user;
    password = fields.password;
  }
  if (!IsDialableHost(host)) {
    // This case comes first because `named` is false here too, and the default-account message
    // would quote an empty name.
    if (noAccount)
      return Refused(
          wxString::Format(_("No account to call %s with: add one in Options > Accounts."), host));
    return Refused(wxString::Format(
        named ? _("Not dialled: \"%s\" is neither an account nor a server address (a name such "
                  "as iax.example.com, an address such as 192.0.2.10 or [2001:db8::1]).")
              : _("Not dialled: the default account \"%s\" does not exist; choose another in "
                  "the Account box or add one in Options > Accounts."),
        named ? host : defaultAccount));
  }
  plan.dial = wxString::Format("%s:%s@%s/%s", user, password, host, number);
  return plan;
}

wxString BuildDialString(const wxString& entry, const wxString& defaultAccount,
                         const AccountLookup& accounts) {
  return PlanDial(entry, defaultAccount, accounts).dial;
}
