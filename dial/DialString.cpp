/*
 * Splits an entry into account and number at its last slash, fills gaps from the default account
 * or the account lookup, and joins the four parts again.
 */
#include "dial/DialString.h"

#include "dial/DialEntry.h"

namespace {

// Text before and after the last `sep`; with none, `whole` gets all of it.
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

}  // namespace

wxString BuildDialString(const wxString& entry, const wxString& defaultAccount,
                         const AccountLookup& accounts) {
  if (entry.empty()) return wxString();
  wxString account, number;
  // "alice:pw@pbx/100" splits into "alice:pw@pbx" and "100"; a bare "100" leaves the account
  // empty.
  SplitAtLast(entry, '/', account, number);
  if (account.empty()) account = defaultAccount;
  // With no default either, "200" is taken as the account and the number becomes "s".
  if (account.empty()) {
    account = number;
    number = "s";
  }
  wxString credentials, host;
  // Splitting at the last '@' lets a password contain one.
  SplitAtLast(account, '@', credentials, host);
  wxString user = credentials.BeforeFirst(':');
  wxString password =
      credentials.Find(':') == wxNOT_FOUND ? wxString() : credentials.AfterFirst(':');
  if (credentials.empty() && IsPlainEntryName(host)) {
    const AccountFields fields = accounts(host);
    host = fields.host;
    user = fields.user;
    password = fields.password;
  }
  return wxString::Format("%s:%s@%s/%s", user, password, host, number);
}
