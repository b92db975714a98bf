/*
 * Chooses codecs by arithmetic on format masks and translates those masks to and from the wire.
 * What we allow is first narrowed to what we can code; from that come the offer (add_formats and
 * codec_prefs) and, for an incoming call, the choice against the caller's formats. Masks inside
 * the engine use our own bits, so a value from the wire has to pass from_wire() before it is
 * compared with them.
 */
#include "session/formats.h"

#include <algorithm>

#include "protocol/format_bits.h"

namespace kalvane::session {

namespace fmt = proto::format;

namespace {
// A codec added here becomes eligible for agreement through kOrdered, and needs a letter in
// codec_prefs() to appear among the preferences.
constexpr int kOrder[] = {
    fmt::kOpus, fmt::kG722,    fmt::kSpeex16, fmt::kSlinear16, fmt::kUlaw,
    fmt::kAlaw, fmt::kSlinear, fmt::kG726,    fmt::kAdpcm,     fmt::kSpeex,
    fmt::kGsm,  fmt::kG729a,   fmt::kG723_1,  fmt::kLpc10,
};

// Our values that sit elsewhere on the wire; every other bit is the same.
struct Moved {
  int ours;
  uint64_t wire;
};
constexpr Moved kMoved[] = {{fmt::kSpeex16, kWireSpeex16}, {fmt::kOpus, kWireOpus}};
constexpr int kMovedOurs = fmt::kSpeex16 | fmt::kOpus;
constexpr uint64_t kSameBits = 0x1FFFFFFF;  // bits 0..28 mean the same on both sides

constexpr int kAudio = fmt::kG723_1 | fmt::kGsm | fmt::kUlaw | fmt::kAlaw | fmt::kG726 |
                       fmt::kAdpcm | fmt::kSlinear | fmt::kLpc10 | fmt::kG729a | fmt::kSpeex |
                       fmt::kIlbc | fmt::kG722 | fmt::kSlinear16 | fmt::kSpeex16 | fmt::kOpus;
constexpr int ordered_formats() {
  int mask = 0;
  for (int f : kOrder) mask |= f;
  return mask;
}
constexpr int kOrdered = ordered_formats();
}  // namespace

// Negation leaves only the lowest set bit in common: 12 & -12 is 4, and 0 stays 0.
int lowest_format(int formats) { return formats & -formats; }

int usable_formats(int allowed, int codable) {
  const int usable = allowed & codable;
  return usable ? usable : codable;
}

int preferred_format(int preferred, int usable) {
  const int wanted = preferred & usable;
  return lowest_format(wanted ? wanted : usable);
}

uint64_t to_wire(int formats) {
  // Our Speex16 and Opus bits are taken out first, as the wire does not use those positions for
  // them; the loop puts them back as bits 33 and 34.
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
  // A valid 64-bit element wins even when it holds 0; the 32-bit one is not merged in.
  if (auto v = ies.get_bitmask64(id64)) return from_wire(*v);
  return from_wire(ies.get_u32(id32).value_or(0));
}

void add_formats(proto::IeList& ies, uint8_t id64, uint8_t id32, int formats) {
  const uint64_t wire = to_wire(formats);
  // The cast drops bits 33 and 34, so a peer that reads only this element does not learn of
  // Speex16 or Opus.
  ies.add_u32(id32, static_cast<uint32_t>(wire & 0xFFFFFFFF));
  ies.add_bitmask64(id64, wire);
}

int best_format(int candidates) {
  for (int f : kOrder) {
    if (candidates & f) return f;
  }
  return 0;
}

int own_format(int preferred, int capability) {
  return preferred ? preferred : best_format(capability);
}

int choose_format(int ours, int preferred, int theirs, int their_format) {
  // Everything picked below comes from `common`. Our preference goes first, then the caller's if
  // it names exactly one format, then our order: with u-law and GSM in common, no preference of
  // ours and GSM named by the caller, GSM is chosen although u-law stands earlier in kOrder.
  const int common = ours & theirs & kOrdered;
  if (preferred & common) return lowest_format(preferred & common);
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
      {fmt::kG723_1, 'B'},    {fmt::kGsm, 'C'},   {fmt::kUlaw, 'D'},    {fmt::kAlaw, 'E'},
      {fmt::kG726, 'N'},      {fmt::kAdpcm, 'G'}, {fmt::kSlinear, 'H'}, {fmt::kLpc10, 'I'},
      {fmt::kG729a, 'J'},     {fmt::kSpeex, 'K'}, {fmt::kSpeex16, 'L'}, {fmt::kG722, 'O'},
      {fmt::kSlinear16, 'P'}, {fmt::kOpus, 'f'},
  };
  auto letter_of = [](int format) {
    for (const Letter& l : kLetters) {
      if (l.format == format) return l.letter;
    }
    return '\0';
  };
  std::string prefs;
  if (preferred & capability) prefs += letter_of(lowest_format(preferred & capability));
  for (int f : kOrder) {
    if ((capability & f) && !(preferred & f)) prefs += letter_of(f);
  }
  // Every codec in kOrder has a letter, so the '\0' can only come from a preferred format without
  // one, such as iLBC.
  prefs.erase(std::remove(prefs.begin(), prefs.end(), '\0'), prefs.end());
  return prefs;
}

bool is_single_audio_format(uint64_t format) {
  // format & (format - 1) clears the lowest set bit, so it is 0 only for a single bit: 12 & 11
  // leaves 8, and 12 is refused.
  return format != 0 && (format & (format - 1)) == 0 && (format & static_cast<uint32_t>(kAudio));
}

bool is_single_wire_audio_format(uint64_t wire) {
  return is_single_audio_format(wire) || wire == kWireSpeex16 || wire == kWireOpus;
}

}  // namespace kalvane::session
