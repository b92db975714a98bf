// iaxcli's sound devices: the engine's list as a JSON line, and devices
// chosen by name the way the program chooses them.
#pragma once

#include <string>

namespace kalvane::tools {

// {"event":"devices","devices":[{"id":..,"name":..,"caps":..}],"input":..,...}
std::string devices_json();

// "IN,OUT,RING": each an exact device name; an empty or unknown one keeps
// that role's device. False when the text has not three parts.
bool select_devices(const std::string &names);

// Plays a 1 kHz test tone of `ms` on the call output (ring 0) or the ring
// device (ring 1); returns the sound's id.
int play_test_tone(int ring, int ms);

}  // namespace kalvane::tools
