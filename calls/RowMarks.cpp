/*
 * Builds a Remote cell by stripping the marks it already has and putting the current ones in
 * front, so repeated calls do not pile marks up.
 */
#include "calls/RowMarks.h"

#include <wx/intl.h>

#include "iaxc.h"

wxString ConferenceState(const wxString& state, int flags) {
  const int joined = IAXC_CALL_STATE_ACTIVE | IAXC_CALL_STATE_COMPLETE | IAXC_CALL_STATE_CONFERENCE;
  if ((flags & joined) != joined || (flags & IAXC_CALL_STATE_RINGING)) return state;
  return _("Conference");
}

// Short: the Remote cell is narrow, and the State cell says "Conference".
wxString ConferenceMark() { return wxString(L"\u2295 "); }
wxString RecordingMark() { return wxString(L"\u25CF ") + _("REC") + " "; }

wxString WithMarks(const wxString& remote, bool conference, bool recording) {
  wxString bare = remote;
  // Strips in the order the return below writes them; a mark that is not there leaves the text
  // unchanged.
  bare.StartsWith(ConferenceMark(), &bare);
  bare.StartsWith(RecordingMark(), &bare);
  return (conference ? ConferenceMark() : wxString()) + (recording ? RecordingMark() : wxString()) +
         bare;
}
