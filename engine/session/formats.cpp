#include "session/formats.h"

#include <algorithm>

#include "iaxc.h"

namespace kalvane::session {

namespace {
constexpr int kOrder[] = {
    IAXC_FORMAT_OPUS,   IAXC_FORMAT_G722,  IAXC_FORMAT_SPEEX16, IAXC_FORMAT_SLINEAR16,
    IAXC_FORMAT_ULAW,   IAXC_FORMAT_ALAW,  IAXC_FORMAT_SLINEAR, IAXC_FORMAT_G726,
    IAXC_FORMAT_ADPCM,  IAXC_FORMAT_SPEEX, IAXC_FORMAT_GSM,     IAXC_FORMAT_G729A,
    IAXC_FORMAT_G723_1, IAXC_FORMAT_LPC10,
};

// Our values that sit elsewhere on the wire; every other bit is the same.
struct Moved {
  int ours;
  uint64_t wire;
};
constexpr Moved kMoved[] = {{IAXC_FORMAT_SPEEX16, kWireSpeex16}, {IAXC_FORMAT_OPUS, kWireOpus}};
constexpr int kMovedOurs = IAXC_FORMAT_SPEEX16 | IAXC_FORMAT_OPUS;
constexpr uint64_t kSameBits = 0x1FFFFFFF;  // bits 0..28 mean the same on both sides

constexpr int kAudio = IAXC_FORMAT_G723_1 | IAXC_FORMAT_GSM | IAXC_FORMAT_ULAW | IAXC_FORMAT_ALAW |
                       IAXC_FORMAT_G726 | IAXC_FORMAT_ADPCM | IAXC_FORMAT_SLINEAR |
                       IAXC_FORMAT_LPC10 | IAXC_FORMAT_G729A | IAXC_FORMAT_SPEEX |
                       IAXC_FORMAT_ILBC | IAXC_FORMAT_G722 | IAXC_FORMAT_SLINEAR16 |
                       IAXC_FORMAT_SPEEX16 | IAXC_FORMAT_OPUS;
}  // namespace

uint64_t to_wire(int formats) {
  uint64_t wire = static_cast<uint32_t>(formats & ~kMovedOurs) & kSameBits;
  for (const Moved& m : kMoved)
    if (formats & m.ours) wire |= m.wire;
  return wire;
}

int from_wire(uint64_t wire) {
  int ours = static_cast<int>(wire & kSameBits);
  for (const Moved& m : kMoved)
    if (wire & m.wire) ours |= m.ours;
  return ours;
}

int formats_in(const proto::IeList& ies, uint8_t id64, uint8_t id32) {
  if (auto v = ies.get_bitmask64(id64)) return from_wire(*v);
  return from_wire(ies.get_u32(id32).value_or(0));
}

void add_formats(proto::IeList& ies, uint8_t id64, uint8_t id32, int formats) {
  const uint64_t wire = to_wire(formats);
  ies.add_u32(id32, static_cast<uint32_t>(wire & 0xFFFFFFFF));
  ies.add_bitmask64(id64, wire);
}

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

std::string codec_prefs(int preferred, int capability) {
  struct Letter {
    int format;
    char letter;
  };
  static constexpr Letter kLetters[] = {
      {IAXC_FORMAT_G723_1, 'B'},    {IAXC_FORMAT_GSM, 'C'},     {IAXC_FORMAT_ULAW, 'D'},
      {IAXC_FORMAT_ALAW, 'E'},      {IAXC_FORMAT_G726, 'N'},    {IAXC_FORMAT_ADPCM, 'G'},
      {IAXC_FORMAT_SLINEAR, 'H'},   {IAXC_FORMAT_LPC10, 'I'},   {IAXC_FORMAT_G729A, 'J'},
      {IAXC_FORMAT_SPEEX, 'K'},     {IAXC_FORMAT_SPEEX16, 'L'}, {IAXC_FORMAT_G722, 'O'},
      {IAXC_FORMAT_SLINEAR16, 'P'}, {IAXC_FORMAT_OPUS, 'f'},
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
  prefs.erase(std::remove(prefs.begin(), prefs.end(), '\0'), prefs.end());
  return prefs;
}

bool is_single_audio_format(uint64_t format) {
  return format != 0 && (format & (format - 1)) == 0 && (format & static_cast<uint32_t>(kAudio));
}

bool is_single_wire_audio_format(uint64_t wire) {
  return is_single_audio_format(wire) || wire == kWireSpeex16 || wire == kWireOpus;
}

}  // namespace kalvane::session
