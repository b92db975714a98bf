// What the program does when the engine's sound devices change (plugged in,
// removed, the sound server back).
#pragma once

// Selects the devices of the current mode by name again, so that a chosen
// device that has just appeared is used, and refreshes an open Devices
// dialog; while its sound check plays on the dialog's choices, the check
// keeps them.
void AudioDevicesChanged();

// The engine on the program's devices: the speaker pair in speaker mode,
// else the normal pair, and the ring device.
void UseTheProgramsDevices();
