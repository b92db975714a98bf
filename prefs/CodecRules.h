// Rules of the Codecs page: which format the Prefer radio buttons pick, and
// that the preferred format is always among the allowed ones. Flags are one
// per row of the page, in the codec table's order (app/CodecTable.h).
#pragma once

#include <optional>
#include <vector>

namespace codecs {

// Positions of the built-in rows on the page.
enum Index { iLBC, Speex, GSM, aLaw, uLaw, G722, SpeexWB, Opus };
using Flags = std::vector<bool>;

// The row whose radio button to select for a stored preferred format; none
// when the value is not one of the page's formats.
std::optional<int> RadioFor(int preferred);

// The preferred format after a Prefer click: the selected radio decides;
// with none selected the current value stays.
int PreferredFrom(const Flags& preferSelected, int current);

// Turns on the Allow flag of every selected Prefer radio (a row missing from
// either set counts as off).
Flags AllowPreferred(const Flags& preferSelected, Flags allowed);

}  // namespace codecs
