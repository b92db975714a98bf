// The program's call tones, with one owner of their own: the call list plays
// them, the Preferences and Phone Book dialogs preview them, and the
// application object synthesises them at start and loads the user's files.
#pragma once

#include <wx/string.h>

#include "audio/Ringer.h"

struct CallTones {
  Ringer ringTone;
  Ringer ringBack;
  Ringer intercom;
  // A Phone Book caller's own ring, loaded when that caller rings.
  Ringer callerRingTone;
  // The file of the caller now ringing in; empty for the usual ring.
  wxString callerRingToneFile;
  // A busy or congested far end: a few cadences, then silence.
  Ringer busyTone;
  Ringer congestionTone;

  // The synthesised tones, before any file is read.
  void Synthesise();
  // The user's tone files (a missing or empty one keeps the synthesised tone).
  void Load(const wxString& ringToneFile, const wxString& ringBackFile,
            const wxString& intercomFile);
};

// The one set of call tones of the process.
CallTones& Tones();
