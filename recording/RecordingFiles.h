// Where call recordings go and what they are called: the user's music
// folder (as the desktop's user folders name it), a Kalvane folder in it,
// one file per recording named by its start time and remote party.
#pragma once

#include <wx/datetime.h>
#include <wx/string.h>

namespace recording {

// The music folder from the text of user-dirs.dirs (XDG_MUSIC_DIR, "$HOME/..."
// or an absolute path, as the desktop writes it); a missing, unreadable or
// disabled entry (the home folder itself) gives `home`/Music when that is a
// folder (`musicExists`), else `home`.
wxString MusicFolderFrom(const wxString& home, const wxString& userDirs, bool musicExists);

// The same for this user: $XDG_CONFIG_HOME (or ~/.config)/user-dirs.dirs.
wxString MusicFolder();

// MusicFolder()/Kalvane.
wxString RecordingsFolder();

// "2027-01-04 09.05.07 Alice.wav": local time, then the party as a file name
// may hold it (no "/", no control characters, no leading dot, bounded
// length; "unknown" when nothing is left).
wxString FileNameFor(const wxDateTime& start, const wxString& party);

// The party part alone.
wxString SafePartyName(const wxString& party);

// Creates a new empty file in `folder` (made when missing) named `name`, or
// "name (2).wav", "name (3).wav"... when taken, never replacing a file;
// returns its path, "" with `error` set when none can be made.
wxString ReserveFile(const wxString& folder, const wxString& name, wxString* error);

}  // namespace recording
