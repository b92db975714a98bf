// Recording calls from the window: the Record command of a call, the
// "always record" setting that starts it when a call is answered, and the
// file each call was recorded to, for its history entry.
#pragma once

#include <wx/string.h>

#include <string>
#include <vector>

#include "calls/Appearances.h"

namespace recording {

// "Always record" (the AlwaysRecord setting, off by default).
bool AlwaysRecord();

// Whether the engine records the call on `callNo` now.
bool Active(int callNo);
// Starts recording the call on `callNo` into a new file of the recordings
// folder; on failure the status line says why. True when it records.
bool Start(int callNo);
bool Stop(int callNo);
// Record as a toggle: starts or stops; true when it records afterwards.
bool Toggle(int callNo);

// The remote party a recording of `call` is named after: the caller's
// name or number, or the number dialled (never the dial string).
wxString PartyOf(const calls::TrackedCall& call);

// After the tracker took in a state event of `callNo` (its updates): a call
// that has just been answered, either way, is recorded when "always
// record" is on (once: stopped by the user it stays stopped); an ended
// call's recording is noted in its update.
void OnState(int callNo, std::vector<calls::CallUpdate>& updates);

// The first file the call on `callNo` was recorded to since it began,
// forgotten with this; "" when none.
std::string TakeRecording(int callNo);

}  // namespace recording
