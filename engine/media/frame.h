// Media works in the frames of the sound layer, which the drivers share.
#pragma once

#include "sound/frame.h"

namespace kalvane::media {
using namespace kalvane::sound;
}  // namespace kalvane::media
