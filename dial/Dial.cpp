#include "dial/Dial.h"

#include <wx/fileconf.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <memory>
#include <string>

#include "app/SharedSettings.h"
#include "app/Utf8.h"
#include "app/theApp.h"
#include "dial/DialEntry.h"
#include "dial/DialString.h"
#include "frame/MyFrame.h"
#include "iaxc.h"

namespace {

AccountFields ReadAccount(wxFileConfig& config, const wxString& name) {
  const wxString group = "/Accounts/" + name + "/";
  return {config.Read(group + "Host", name), config.Read(group + "Username", wxString()),
          config.Read(group + "Password", wxString())};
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

bool PrepareDial(const wxString& entry, std::string* dialString, wxString* why) {
  if (entry.empty()) {
    if (why) *why = _("there is nothing to dial");
    return false;
  }
  const auto config = SharedSettings();
  const wxString dial =
      BuildDialString(entry, wxGetApp().defaultAccount,
                      [&config](const wxString& name) { return ReadAccount(*config, name); });
  std::string text = utf8::Encode(dial);
  // Cutting would drop the number or, worse, call with half a password.
  if (text.size() > kMaxDialStringBytes) {
    if (why) *why = _("the dial string is longer than 255 characters");
    return false;
  }
  *dialString = std::move(text);
  return true;
}

bool PlaceCall(const std::string& dialString, wxString* why) {
  if (iaxc_call(dialString.c_str()) >= 0) return true;
  if (why) *why = _("the call could not be placed");
  return false;
}

void Dial(wxString entry) {
  if (entry.empty()) return;
  std::string dialString;
  wxString why;
  if (!PrepareDial(entry, &dialString, &why)) {
    TellNotDialled(wxString::Format(_("Not dialled: %s."), why));
    return;
  }
  iaxc_call(dialString.c_str());  // the engine says itself why a call fails
}
