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

}  // namespace kalvane::tools
