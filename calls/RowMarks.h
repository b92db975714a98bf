// The marks of a call's row: "Conference" as the State of a joined call,
// and in front of its Remote cell a conference mark while it is joined and
// a recording mark while it records (they stay when other rows change).
#pragma once

#include <wx/string.h>

// The State cell of a call with the engine's `flags`: `state` as it is,
// or "Conference" for an answered call joined in the conference.
wxString ConferenceState(const wxString& state, int flags);

// The marks, as they lead a Remote cell.
wxString ConferenceMark();
wxString RecordingMark();
// A Remote cell (with or without marks) with the marks that apply now.
wxString WithMarks(const wxString& remote, bool conference, bool recording);
