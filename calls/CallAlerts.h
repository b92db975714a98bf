// The call tones a call's state brings: one at a time, however often a state
// is reported.
#pragma once

#include <wx/string.h>

#include "calls/RowState.h"

namespace calls {

// One ring-back while a call of ours rings out; none once it stops ringing.
void RingBack(bool ringing);
// The ring of a call ringing in: the caller's own tone file when the Phone
// Book names one, else the usual ring tone.
void RingIn(const wxString& callerToneFile);
// The ring of a call ringing in stops (answered, refused, gone).
void StopRinging();
// Every call tone stops (an appearance became free).
void StopCallTones();
// The busy or congestion tone of a call that just ended so; it stops by
// itself after its cadences, or when another call rings.
void EndOfCallTone(EndTone tone);

}  // namespace calls
