// What the status bar makes of the engine's notices: the usual end of a call
// reads "ended" instead of the telephone network's "Normal clearing", and the
// sound latency, reported at every call, is kept for the Devices dialog
// instead of covering the status bar.
#pragma once

#include <wx/string.h>

namespace calls {

// The status bar's text for `notice`; empty when it is not for the status bar.
wxString StatusNotice(const wxString& notice);

// The last sound latency notice of the engine ("Sound latency: microphone 0
// ms, speaker 21 ms"); empty before the first.
wxString LastSoundLatency();

}  // namespace calls
