// The codecs the media benchmarks go through, by short name.
#pragma once

#include "iaxc.h"

namespace kalvane::media::bench {

struct Codec {
  const char* name;
  int format;
};

inline constexpr Codec kCodecs[] = {{"ulaw", IAXC_FORMAT_ULAW}, {"alaw", IAXC_FORMAT_ALAW},
                                    {"gsm", IAXC_FORMAT_GSM},   {"speex", IAXC_FORMAT_SPEEX},
                                    {"g722", IAXC_FORMAT_G722}, {"speexwb", IAXC_FORMAT_SPEEX16},
                                    {"opus", IAXC_FORMAT_OPUS}};

}  // namespace kalvane::media::bench
