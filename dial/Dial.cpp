#include "dial/Dial.h"

#include <wx/fileconf.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <memory>
#include <string>

#include "accounts/AccountSecurity.h"
#include "app/EngineText.h"
#include "app/SharedSettings.h"
#include "app/theApp.h"
#include "calls/Appearances.h"
#include "dial/DialEntry.h"
#include "dial/DialString.h"
#include "frame/MyFrame.h"
#include "iaxc.h"

namespace {

AccountFields ReadAccount(wxFileConfig& config, const wxString& name) {
  const wxString group = "/Accounts/" + name;
  if (!config.HasGroup(group)) return {name, wxString(), wxString(), false};
  return {config.Read(group + "/Host", name), config.Read(group + "/Username", wxString()),
          config.Read(group + "/Password", wxString()), true};
}

}  // namespace

void TellNotDialled(const wxString& message) {
  if (MyFrame* frame = wxGetApp().frame)
    frame->SetStatusText(message, 0);
  else
    wxLogError("%s", message);
}

wxString PhoneBookExtension(wxFileConfig& config, const wxString& entryName) {
  if (!IsPlainEntryName(entryName)) return wxString();
  return config.Read("/PhoneBook/" + entryName + "/Extension", wxString());
}

void Dial(wxString entry) {
  if (entry.empty()) return;
  const auto config = SharedSettings();
  const DialPlan plan = PlanDial(entry, wxGetApp().defaultAccount, [&config](const wxString& name) {
    return ReadAccount(*config, name);
  });
  if (!plan.refusal.empty()) {
    TellNotDialled(plan.refusal);
    return;
  }
  const std::string text(plan.dial.utf8_str());
  // Cutting would drop the number or, worse, call with half a password.
  if (text.size() > kMaxDialStringBytes) {
    TellNotDialled(_("Not dialled: the dial string is longer than 255 characters."));
    return;
  }
  if (!plan.account.empty()) {
    // The account's own security, whether or not it registered in this run.
    const AccountFields fields = ReadAccount(*config, plan.account);
    const AccountSecurity security = ReadAccountSecurity(*config, "/Accounts/" + plan.account);
    iaxc_set_account_security(EngineText(fields.user).c_str(), "", EngineText(fields.host).c_str(),
                              security.EngineFlags());
  }
  const int appearance = iaxc_call(text.c_str());
  if (appearance >= 0) calls::NoteDialledAccount(appearance, std::string(plan.account.utf8_str()));
}
