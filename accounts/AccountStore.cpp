/*
 * Checks account names and keeps registrations and the default account in step when an account is
 * renamed or removed. Both paths end the old registration first and then use MoveDefault, which
 * changes the default for this run and the stored one separately. The functions edit the config
 * they are given and leave committing it to the caller.
 */
#include "accounts/AccountStore.h"

#include <wx/intl.h>

#include "accounts/AccountSecurity.h"
#include "app/Preferences.h"
#include "app/Subgroups.h"

namespace {

constexpr const char* kDefaultKey = "/Prefs/DefaultAccount";

bool SameName(const wxString& a, const wxString& b) { return a.IsSameAs(b, false); }

// The default account becomes `to`, in this run and in the settings, where
// either named `from`.
void MoveDefault(wxFileConfig& config, const wxString& from, const wxString& to) {
  if (SameName(prefs::Current().Text(settings::DefaultAccount), from)) {
    Preferences moved;
    moved.Set(settings::DefaultAccount, to);
    prefs::SetForRun(settings::DefaultAccount, moved);
  }
  // Tested apart from the running value, since the two can name different accounts.
  if (SameName(config.Read(kDefaultKey, wxString()), from)) {
    if (to.empty())
      config.DeleteEntry(kDefaultKey);
    else
      config.Write(kDefaultKey, to);
  }
}

}  // namespace

wxString AccountNameProblem(const wxString& name) {
  if (name.empty()) return _("Give the account a name, for example \"office\".");
  if (name.Contains("/"))
    return _(
        "An account name cannot contain \"/\": in the Extension box it separates the "
        "account from the number, as in office/600.");
  // In a config path these two mean the current and the parent group, so they cannot name a group
  // of their own.
  if (name == "." || name == "..") return _("Give the account a name made of letters or digits.");
  return wxString();
}

bool AccountExists(wxFileConfig& config, const wxString& name) {
  // A name with a slash would be taken as a path: "a/b" would look for group b inside group a.
  return !name.empty() && !name.Contains("/") && config.HasGroup("/Accounts/" + name);
}

void RenameAccount(wxFileConfig& config, const wxString& from, const wxString& to) {
  UnregisterAccount(from);
  // Names that differ only in letter case are the same group.
  if (!SameName(from, to)) config.DeleteGroup("/Accounts/" + from);
  MoveDefault(config, from, to);
}

wxString ForgetAccount(wxFileConfig& config, const wxString& name) {
  UnregisterAccount(name);
  // When this run uses another account, there is no successor to choose and nothing to tell the
  // user.
  if (!SameName(prefs::Current().Text(settings::DefaultAccount), name)) {
    MoveDefault(config, name, wxString());  // the stored default may still name it
    return wxString();
  }
  wxString next;
  // The removed name is skipped, so the result is right whether or not its group has been deleted
  // yet. With "home" and "office" stored, forgetting "home" picks "office".
  for (const wxString& other : Subgroups(config, "/Accounts"))
    if (!SameName(other, name)) {
      next = other;
      break;
    }
  MoveDefault(config, name, next);
  if (next.empty())
    return wxString::Format(_("%s was the default account and no account is left: add one to "
                              "make calls."),
                            name);
  return wxString::Format(_("%s was the default account; calls now go through %s."), name, next);
}
