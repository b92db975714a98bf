// What the program does when the engine's sound devices change (plugged in,
// removed, the sound server back).
#pragma once

// Selects the devices of the current mode by name again, so that a chosen
// device that has just appeared is used, and refreshes an open Devices dialog.
void AudioDevicesChanged();
