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

void Dial(wxString entry) {
  if (entry.empty()) return;
  const auto config = SharedSettings();
  const wxString dial =
      BuildDialString(entry, wxGetApp().defaultAccount,
                      [&config](const wxString& name) { return ReadAccount(*config, name); });
  const std::string text = utf8::Encode(dial);
  // Cutting would drop the number or, worse, call with half a password.
  if (text.size() > kMaxDialStringBytes) {
    TellNotDialled(_("Not dialled: the dial string is longer than 255 characters."));
    return;
  }
  iaxc_call(text.c_str());
}
