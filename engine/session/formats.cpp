/*
 * Picks codecs from bit masks in which each format is one bit. kOrder is the ranking they share:
 * best_format returns its first match, choose_format falls back on it when neither side's
 * preference decides, and codec_prefs lists letters by it after the preferred one.
 */
#include "session/formats.h"

#include <algorithm>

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
  // Dropped before the masks meet, so iLBC cannot win even when both sides want it.
  ours &= ~IAXC_FORMAT_ILBC;
  const int common = ours & theirs;
  // x & -x keeps the lowest set bit, so several preferred formats still give one: 12 gives 4.
  if (preferred & common) return preferred & common & -(preferred & common);
  if (is_single_audio_format(static_cast<uint32_t>(their_format)) && (their_format & common)) {
    return their_format;
  }
  return best_format(common);
}

std::string codec_prefs(int preferred, int capability) {
  struct Letter {
    int format;
    char letter;
  };
  static constexpr Letter kLetters[] = {
      {IAXC_FORMAT_G723_1, 'B'},  {IAXC_FORMAT_GSM, 'C'},   {IAXC_FORMAT_ULAW, 'D'},
      {IAXC_FORMAT_ALAW, 'E'},    {IAXC_FORMAT_G726, 'N'},  {IAXC_FORMAT_ADPCM, 'G'},
      {IAXC_FORMAT_SLINEAR, 'H'}, {IAXC_FORMAT_LPC10, 'I'}, {IAXC_FORMAT_G729A, 'J'},
      {IAXC_FORMAT_SPEEX, 'K'},
  };
  auto letter_of = [](int format) {
    for (const Letter& l : kLetters) {
      if (l.format == format) return l.letter;
    }
    return '\0';
  };
  std::string prefs;
  if (preferred & capability)
    prefs += letter_of(preferred & capability & -(preferred & capability));
  for (int f : kOrder) {
    if ((capability & f) && !(preferred & f)) prefs += letter_of(f);
  }
  // A format without a letter added '\0' above; it must not stay inside the string.
  prefs.erase(std::remove(prefs.begin(), prefs.end(), '\0'), prefs.end());
  return prefs;
}

bool is_single_audio_format(uint64_t format) {
  // Clearing the lowest bit leaves zero only for a single bit: 4 & 3 is 0, but 6 & 5 is 4.
  return format != 0 && (format & (format - 1)) == 0 && format <= IAXC_FORMAT_MAX_AUDIO;
}

}  // namespace kalvane::session
