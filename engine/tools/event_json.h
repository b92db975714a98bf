// One engine event as a JSON line, the output format of iaxcli.
#pragma once

#include <string>

#include "iaxc.h"

namespace kalvane::tools {

// The state bits as names: "active", "outgoing", "ringing", "complete",
// "selected"; a JSON array.
std::string state_flags_json(int state);

std::string event_json(const iaxc_event &e);

}  // namespace kalvane::tools
