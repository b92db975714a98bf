// The program's call history: fed by the engine's state events, kept in
// ~/.Kalvane.history, counted as missed calls in the status bar and the
// tray until the Call History dialog is opened.
#pragma once

#include <wx/string.h>

#include <cstddef>

#include "history/History.h"
#include "iaxc.h"

class MyFrame;

namespace history {

// The history file beside the settings file.
wxString FilePath();

// The history of this run, read from the file on first use. A damaged file
// is kept as .bak and the user is told once.
const History& Current();

// Every call-state event of the engine.
void OnCallState(const iaxc_ev_call_state& event);

// Call before the program itself ends or refuses the call on appearance
// `callNo` (hang-up, reject, Do Not Disturb): an incoming call that then
// ends unanswered counts as rejected rather than missed.
void NoteLocalEnd(int callNo);

// Removes a call (index into Current().calls()) and saves.
bool Delete(std::size_t index);

// The dialog was opened: the missed calls count as seen.
void MarkSeen();

// "" or e.g. "2 missed calls", for the idle status bar.
wxString MissedText();

// Binds the window's Call History menu item and shows the missed calls.
void AttachTo(MyFrame* frame);

}  // namespace history
