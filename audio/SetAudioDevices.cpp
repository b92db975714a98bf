/*
 * Maps device names to engine ids and switches the engine to them, starting from the ids now in
 * use so that an unmatched role stays put.
 */
#include "audio/SetAudioDevices.h"

#include "app/Utf8.h"

AudioDeviceIds ChooseAudioDevices(const iaxc_audio_device* devices, int count,
                                  AudioDeviceIds current, const wxString& input,
                                  const wxString& output, const wxString& ring) {
  AudioDeviceIds chosen = current;
  for (int i = 0; devices != nullptr && i < count; ++i) {
    const iaxc_audio_device& device = devices[i];
    // Names match only in this decoded, one-line form, so callers must pass them that way.
    const wxString name = utf8::OneLine(utf8::Decode(device.name));
    if (name.empty()) continue;  // an empty name stands for "keep the device"
    // No early exit: one device may fill several roles, and a later equal name overwrites an
    // earlier one.
    if ((device.capabilities & IAXC_AD_INPUT) && name == input) chosen.input = device.devID;
    if ((device.capabilities & IAXC_AD_OUTPUT) && name == output) chosen.output = device.devID;
    if ((device.capabilities & IAXC_AD_RING) && name == ring) chosen.ring = device.devID;
  }
  return chosen;
}

void SetAudioDevices(wxString input, wxString output, wxString ring) {
  iaxc_audio_device* devices = nullptr;
  int count = 0;
  AudioDeviceIds current{-1, -1, -1};
  iaxc_audio_devices_get(&devices, &count, &current.input, &current.output, &current.ring);
  const AudioDeviceIds chosen = ChooseAudioDevices(devices, count, current, input, output, ring);
  iaxc_audio_devices_set(chosen.input, chosen.output, chosen.ring);
}
