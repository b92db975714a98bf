// Codec choice: which audio format two sides agree on, and how our format
// values (protocol/format_bits.h) map to the IAX2 wire's 64-bit format bits.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/ies.h"

namespace kalvane::session {

// Wire format bits beyond 32 exist only in CAPABILITY2/FORMAT2 and in voice
// subclasses; the interface carries them at bits 29 and 30.
inline constexpr uint64_t kWireSpeex16 = uint64_t{1} << 33;
inline constexpr uint64_t kWireOpus = uint64_t{1} << 34;

// Our format bits to the wire's, and back (wire bits we have no value for
// are dropped).
uint64_t to_wire(int formats);
int from_wire(uint64_t wire);

// The formats an IE pair carries: the 64-bit form when present and valid,
// else the 32-bit one; 0 when neither is there.
int formats_in(const proto::IeList& ies, uint8_t id64, uint8_t id32);
// Adds both forms, the 32-bit one holding what fits in it.
void add_formats(proto::IeList& ies, uint8_t id64, uint8_t id32, int formats);

// The lowest format bit in `formats`; 0 when there is none.
int lowest_format(int formats);

// The allowed formats this engine can code (`codable`: the codec table's
// formats); every codable one when none of the allowed is, so that a call
// always has something to offer. The caller tells the user of that case:
// `(allowed & codable) == 0`.
int usable_formats(int allowed, int codable);

// The preferred format for calls: the lowest bit of `preferred` that is
// usable; when none is (a format without a codec, such as iLBC, or one not
// allowed), the lowest usable format, which the caller reports. 0 only when
// nothing is usable.
int preferred_format(int preferred, int usable);

// Audio formats in the order we prefer them when neither side's preference
// settles the choice: the wideband codecs, then wide-band linear and the
// G.711 laws, then the compressed codecs by quality. A format not in this
// order (iLBC: we cannot code it) is never agreed.
int best_format(int candidates);

// Our own pick for a call when the far end names no format: `preferred`
// when set, else the best of `capability`.
int own_format(int preferred, int capability);

// The format for an incoming call. `ours`: what we allow and can code;
// `preferred`: our preferred format; `theirs`: the caller's capability;
// `their_format`: the caller's preferred format(s). 0 when nothing fits.
int choose_format(int ours, int preferred, int theirs, int their_format);

// The CODEC_PREFS letters for `capability`, `preferred` first, then our
// order ("DEC" for u-law, a-law, GSM).
std::string codec_prefs(int preferred, int capability);

// True when `format` (ours) is exactly one audio format bit.
bool is_single_audio_format(uint64_t format);
// The same for a voice frame's subclass, which carries wire bits.
bool is_single_wire_audio_format(uint64_t wire);

}  // namespace kalvane::session
