// What a call's state makes the desktop do besides the call list's rows: the
// call tones (one at a time, however often a state is reported) and raising
// the window for a ringing call.
#pragma once

#include <wx/string.h>

namespace calls {

// A minimised or hidden window comes up in front.
void RaiseWindowForRinging();
// One ring-back while a call of ours rings out; none once it stops ringing.
void RingBack(bool ringing);
// The ring of a call ringing in: the caller's own tone file when the Phone
// Book names one, else the usual ring tone.
void RingIn(const wxString& callerToneFile);
// The ring of a call ringing in stops (answered, refused, gone).
void StopRinging();
// Every call tone stops (an appearance became free).
void StopCallTones();

}  // namespace calls
