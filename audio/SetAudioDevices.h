// Selects the engine's sound devices by name.
#pragma once

#include <wx/string.h>

#include "iaxc.h"

struct AudioDeviceIds {
  int input;
  int output;
  int ring;
};

// Picks the device of each role whose name equals the given one exactly
// (letter case counts) among the devices that can serve the role; of equal
// names the last wins. A role without a match keeps its `current` device.
AudioDeviceIds ChooseAudioDevices(const iaxc_audio_device* devices, int count,
                                  AudioDeviceIds current, const wxString& input,
                                  const wxString& output, const wxString& ring);

// Asks the engine for its devices and selects input, output and ring device.
void SetAudioDevices(wxString input, wxString output, wxString ring);
