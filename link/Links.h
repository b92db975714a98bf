// The program's side of iax: links: dialling the command-line argument, and
// the hand-over between a second start and the running Kalvane.
#pragma once

#include <wx/string.h>

namespace links {

// Dials a command-line argument (a dial entry or an iax: link); a link that
// is refused is explained in the status bar.
void DialArgument(const wxString& argument);

// A second start: gives `argument` to the running instance. False with
// `error` when it could not be handed over.
bool HandToRunning(const wxString& argument, wxString* error);

// The running instance takes hand-overs from now until StopListening.
// Each one is dialled and brings the window to the front.
void StartListening();
void StopListening();

}  // namespace links
