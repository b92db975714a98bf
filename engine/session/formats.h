// Codec choice: which audio format two sides agree on.
#pragma once

#include <cstdint>
#include <string>

namespace kalvane::session {

// Audio formats in the order we prefer them when neither side's preference
// settles the choice: wide-band linear and the G.711 laws first, then the
// compressed codecs by quality. iLBC is absent: we cannot encode it.
int best_format(int candidates);

// The format for an incoming call. `ours`: what we allow and can code;
// `preferred`: our preferred format; `theirs`: the caller's capability;
// `their_format`: the caller's preferred format(s). 0 when nothing fits.
int choose_format(int ours, int preferred, int theirs, int their_format);

// The CODEC_PREFS letters for `capability`, `preferred` first, then our
// order ("DEC" for u-law, a-law, GSM).
std::string codec_prefs(int preferred, int capability);

// True when `format` is exactly one audio format bit.
bool is_single_audio_format(uint64_t format);

}  // namespace kalvane::session
