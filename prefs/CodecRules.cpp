#include "prefs/CodecRules.h"

namespace codecs {

std::optional<Index> RadioFor(int preferred) {
  for (Index i : {iLBC, Speex, GSM, aLaw, uLaw, G722, SpeexWB, Opus})
    if (kFormat[i] == preferred) return i;
  return std::nullopt;
}

int PreferredFrom(const Flags& preferSelected, int current) {
  for (Index i : {iLBC, GSM, Speex, uLaw, aLaw, G722, SpeexWB, Opus})
    if (preferSelected[i]) current = kFormat[i];
  return current;
}

Flags AllowPreferred(const Flags& preferSelected, Flags allowed) {
  for (int i = 0; i < kCount; ++i)
    if (preferSelected[i]) allowed[i] = true;
  return allowed;
}

}  // namespace codecs
