// Applying the program's Speex tuning to libspeex coder states.
#pragma once

#include "media/codec.h"

namespace kalvane::media {

// `state` is a speex encoder or decoder state, narrowband or wideband.
void configure_speex_encoder(void* state, const SpeexSettings& s);
void configure_speex_decoder(void* state, const SpeexSettings& s);

}  // namespace kalvane::media
