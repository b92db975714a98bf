#include "session/formats.h"

#include "iaxc.h"

namespace kalvane::session {

namespace {
constexpr int kOrder[] = {
    IAXC_FORMAT_ULAW,  IAXC_FORMAT_ALAW, IAXC_FORMAT_SLINEAR, IAXC_FORMAT_G726,   IAXC_FORMAT_ADPCM,
    IAXC_FORMAT_SPEEX, IAXC_FORMAT_GSM,  IAXC_FORMAT_G729A,   IAXC_FORMAT_G723_1, IAXC_FORMAT_LPC10,
};
}  // namespace

int best_format(int candidates) {
  for (int f : kOrder) {
    if (candidates & f) return f;
  }
  return 0;
}

int choose_format(int ours, int preferred, int theirs, int their_format) {
  ours &= ~IAXC_FORMAT_ILBC;
  const int common = ours & theirs;
  if (preferred & common) return preferred & common & -(preferred & common);
  if (is_single_audio_format(static_cast<uint32_t>(their_format)) && (their_format & common)) {
    return their_format;
  }
  return best_format(common);
}

bool is_single_audio_format(uint64_t format) {
  return format != 0 && (format & (format - 1)) == 0 && format <= IAXC_FORMAT_MAX_AUDIO;
}

}  // namespace kalvane::session
