// The program's side of iax: links: dialling the command-line argument, and
// the hand-over between a second start and the running Kalvane.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <functional>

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

// Whether a link handed over by another program is dialled only after the
// user agrees (the setting /Prefs/AskBeforeLinks, on unless turned off). A
// link on the command line that started this Kalvane is the user's own and
// is dialled at once.
void SetAskBeforeDialling(bool ask);
bool AskBeforeDialling();

// The steady clock the hand-over rate limit reads; null for the real one.
// Set before StartListening.
void SetClockForTests(std::function<int64_t()> clock);

}  // namespace links
