// Interim definition until device selection lands; selects nothing.
#include "audio/SetAudioDevices.h"

void SetAudioDevices(wxString, wxString, wxString) {}
