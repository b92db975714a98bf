// Rules of the Codecs page: which format the Prefer radio buttons pick, and
// that the preferred format is always among the allowed ones.
#pragma once

#include <array>
#include <optional>

namespace codecs {

// Engine format bits.
constexpr int kGSM = 2;
constexpr int kULaw = 4;
constexpr int kALaw = 8;
constexpr int kSpeex = 512;
constexpr int kILBC = 1024;
// The wideband codecs (16 kHz).
constexpr int kG722 = 0x1000;
constexpr int kSpeexWB = 0x20000000;
constexpr int kOpus = 0x40000000;

// One flag per codec, in the order the page lists them.
enum Index { iLBC, Speex, GSM, aLaw, uLaw, G722, SpeexWB, Opus, kCount };
using Flags = std::array<bool, kCount>;

constexpr std::array<int, kCount> kFormat = {kILBC, kSpeex, kGSM,     kALaw,
                                             kULaw, kG722,  kSpeexWB, kOpus};

// The radio button to select for a stored preferred format; none when the
// value is not one of the page's formats.
std::optional<Index> RadioFor(int preferred);

// The preferred format after a Prefer click: the selected radio decides;
// with none selected the current value stays.
int PreferredFrom(const Flags& preferSelected, int current);

// Turns on the Allow flag of every selected Prefer radio.
Flags AllowPreferred(const Flags& preferSelected, Flags allowed);

}  // namespace codecs
