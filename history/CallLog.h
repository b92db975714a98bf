// The program's call history: fed with the calls that end on the call
// appearances (calls/Appearances.h), kept in
// ~/.Kalvane.history, counted as missed calls in the status bar and the
// tray until the Call History dialog is opened.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <string>
#include <vector>

#include "calls/Appearances.h"
#include "history/History.h"

class MainWindow;

namespace history {

// The history file beside the settings file.
wxString FilePath();

// The history of this run, read from the file on first use. A damaged file
// is kept as .bak and the user is told once.
const History& Current();

// What the appearance tracker made of each call-state event: every call
// that ended becomes an entry.
void OnCallUpdates(const std::vector<calls::CallUpdate>& updates);

// The name of the account a call belongs to (as its history entry names
// it), "" when no account of the settings matches.
std::string AccountOf(const calls::TrackedCall& call);

// Removes a call (index into Current().calls()) and saves.
bool Delete(std::size_t index);

// The dialog was opened: the missed calls count as seen.
void MarkSeen();

// "" or e.g. "2 missed calls", for the idle status bar.
wxString MissedText();

// Binds the window's Call History menu item and shows the missed calls.
void AttachTo(MainWindow& window);

}  // namespace history
