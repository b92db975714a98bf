/*
 * Takes an entry to a placed call in two steps. PrepareDial has the entry planned against the
 * stored accounts, encodes the result and remembers which account it belongs to. PlaceCall finds
 * that account again by comparing dial strings, gives its security settings to the engine and
 * starts the call. Only the last prepared string is remembered, so preparing a different one in
 * between makes PlaceCall go on without the account.
 */
#include "dial/Dial.h"

#include <wx/fileconf.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <memory>
#include <string>

#include "accounts/AccountSecurity.h"
#include "app/EngineText.h"
#include "app/MainWindow.h"
#include "app/Preferences.h"
#include "app/SharedSettings.h"
#include "app/Utf8.h"
#include "calls/Appearances.h"
#include "dial/DialEntry.h"
#include "dial/DialString.h"
#include "iaxc.h"

namespace {

AccountFields ReadAccount(const wxFileConfig& config, const wxString& name) {
  const wxString group = "/Accounts/" + name;
  // An account without a group still gives its name back, with the last field false to mark it as
  // not found.
  if (!config.HasGroup(group)) return {name, wxString(), wxString(), false};
  // A group without a Host uses the account's name as the host: "office" would give host "office".
  return {config.Read(group + "/Host", name), config.Read(group + "/Username", wxString()),
          config.Read(group + "/Password", wxString()), true};
}

// The account of the dial string PrepareDial made last, for PlaceCall.
struct Prepared {
  std::string dialString;
  wxString account;
};
Prepared& LastPrepared() {
  static Prepared prepared;
  return prepared;
}

}  // namespace

void TellNotDialled(const wxString& message) {
  if (MainWindow* window = TheMainWindow())
    window->ShowStatusText(message);
  else
    wxLogError("%s", message);
}

wxString PhoneBookExtension(const wxFileConfig& config, const wxString& entryName) {
  // The name becomes part of a settings path, where a slash would lead into another group. A name
  // turned down here looks to the caller like an entry without an extension.
  if (!IsPlainEntryName(entryName)) return wxString();
  return config.Read("/PhoneBook/" + entryName + "/Extension", wxString());
}

bool PrepareDial(const wxString& entry, std::string* dialString, wxString* why) {
  if (entry.empty()) {
    if (why) *why = _("there is nothing to dial");
    return false;
  }
  const auto config = SharedSettings();
  const DialPlan plan =
      PlanDial(entry, prefs::Current().Text(settings::DefaultAccount),
               [&config](const wxString& name) { return ReadAccount(*config, name); });
  if (!plan.refusal.empty()) {
    if (why) *why = plan.refusal;
    return false;
  }
  // Encoded before the length check because the limit counts bytes: an accented letter such as "é"
  // takes two in UTF-8.
  std::string text = utf8::Encode(plan.dial);
  // Cutting would drop the number or, worse, call with half a password.
  if (text.size() > kMaxDialStringBytes) {
    if (why)
      *why = wxString::Format(_("the dial string is longer than %d characters"),
                              static_cast<int>(kMaxDialStringBytes));
    return false;
  }
  // Copied here before the next line moves the text away. Refused entries return earlier and leave
  // both the memory and the caller's string untouched.
  LastPrepared() = {text, plan.account};
  *dialString = std::move(text);
  return true;
}

bool PlaceCall(const std::string& dialString, wxString* why) {
  // A string that is not the last prepared one gets an empty account, which skips the security
  // step below.
  const wxString account =
      LastPrepared().dialString == dialString ? LastPrepared().account : wxString();
  if (!account.empty()) {
    // The account's own security, whether or not it registered in this run.
    const auto config = SharedSettings();
    const AccountFields fields = ReadAccount(*config, account);
    const AccountSecurity security = ReadAccountSecurity(*config, "/Accounts/" + account);
    // Must come before iaxc_call, which is given only the dial string and so cannot pass the flags
    // itself.
    iaxc_set_account_security(EngineText(fields.user).c_str(), "", EngineText(fields.host).c_str(),
                              security.EngineFlags());
  }
  const int appearance = iaxc_call(dialString.c_str());
  // A negative number means no appearance took the call; otherwise it is the appearance the
  // account is noted under.
  if (appearance < 0) {
    if (why) *why = _("the call could not be placed");
    return false;
  }
  // The history keeps the account the call really used.
  calls::NoteDialledAccount(appearance, utf8::Encode(account));
  return true;
}

void Dial(wxString entry) {
  // An empty entry is ignored silently here, while PrepareDial would report it as a refusal.
  if (entry.empty()) return;
  std::string dialString;
  wxString why;
  if (!PrepareDial(entry, &dialString, &why)) {
    // Refusals of the dial plan are whole sentences.
    TellNotDialled(why.EndsWith(".") ? why : wxString::Format(_("Not dialled: %s."), why));
    return;
  }
  PlaceCall(dialString, nullptr);  // the engine says itself why a call fails
}
