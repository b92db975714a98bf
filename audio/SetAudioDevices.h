// Selects the engine's input, output and ring devices by name.
#pragma once

#include <wx/string.h>

void SetAudioDevices(wxString input, wxString output, wxString ring);
