#include "link/Links.h"

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <memory>
#include <string>

#include "app/Utf8.h"
#include "app/theApp.h"
#include "dial/Dial.h"
#include "frame/MyFrame.h"
#include "link/HandOver.h"
#include "link/IaxLink.h"

namespace links {

namespace {

std::unique_ptr<handover::Server>& TheServer() {
  static std::unique_ptr<handover::Server> server;
  return server;
}

std::string SocketPath() { return handover::SocketPath(utf8::Encode(wxGetHomeDir())); }

}  // namespace

void DialArgument(const wxString& argument) {
  const LinkTarget target = DialEntryFor(utf8::Encode(argument));
  if (!target.ok) {
    TellNotDialled(wxString::Format(_("Not dialled: %s."), utf8::Decode(target.error)));
    return;
  }
  Dial(utf8::Decode(target.entry));
}

bool HandToRunning(const wxString& argument, wxString* error) {
  std::string why;
  const bool ok = handover::Send(SocketPath(), utf8::Encode(argument), &why);
  if (!ok && error) *error = utf8::Decode(why);
  return ok;
}

void StartListening() {
  auto server = std::make_unique<handover::Server>();
  std::string error;
  // Runs on the server's thread: checks the link there, dials on the GUI
  // thread.
  auto accept = [](const std::string& argument) -> std::string {
    const LinkTarget target = DialEntryFor(argument);
    if (!target.ok) return target.error;
    if (target.entry.empty()) return "nothing to dial";
    const wxString entry = utf8::Decode(target.entry);
    if (wxTheApp)
      wxTheApp->CallAfter([entry] {
        if (MyFrame* frame = wxGetApp().frame) frame->ComeToFront();
        Dial(entry);
      });
    return std::string();
  };
  if (!server->Start(SocketPath(), accept, &error)) {
    wxLogWarning(_("Links cannot be handed to this Kalvane (%s); a second start will not dial."),
                 utf8::Decode(error));
    return;
  }
  TheServer() = std::move(server);
}

void StopListening() { TheServer().reset(); }

}  // namespace links
