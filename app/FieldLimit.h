// The longest text the engine takes in one field (a name, a number, a host,
// a dial string): 255 bytes of UTF-8. The GUI's limits are this one number.
#pragma once

#include <cstddef>

#include "iaxc.h"

constexpr std::size_t kMaxFieldBytes = 255;
static_assert(kMaxFieldBytes == IAXC_MAX_FIELD, "the GUI's field limit is the engine's");
