// What the call helpers ask of the main window, in the one file of calls/
// that knows the window; each does nothing while there is no window.
#pragma once

#include <wx/string.h>

namespace calls::main_window {

// A minimised or hidden window comes up in front (a call rings).
void ComeToFront();
// The Phone Book gained a name: the Extension box lists it.
void PhoneBookChanged();
// `text` in the status bar and, when notifications are on, as one.
void Tell(const wxString& title, const wxString& text);
// The call now being answered talks on the speaker.
void UseSpeaker();

}  // namespace calls::main_window
