/*
 * Checks the helpers around call setup by value, with no call or clock involved: splitting a dial
 * string, wording a cause, and choosing and encoding audio formats. The format tests follow one
 * path, from the allowed formats to the usable ones, to a single preferred format, to the one
 * agreed with the caller, and on to the bits and elements sent to the peer. Formats are bit masks
 * throughout, and 0 stands for no format.
 */
#include <gtest/gtest.h>

#include "iaxc.h"
#include "session/causes.h"
#include "session/dial_string.h"
#include "session/formats.h"

namespace kalvane::session {
namespace {

// A password may contain the separators, so no single search finds the host. In u:pa/ss@pbx/7 the
// first slash belongs to the password; in the case with @intercom the last @ belongs to the
// context. The user ends at the first colon, and further colons stay in the password.
TEST(DialString, SplitsWhereTheProgramJoins) {
  struct Case {
    const char* dial;
    const char *user, *password, *host, *number, *context, *remote, *shown;
  };
  // remote and shown reach events: never a piece of the password.
  const Case cases[] = {
      {"alice:secret@pbx/2001", "alice", "secret", "pbx", "2001", "", "2001", "pbx/2001"},
      {":@pbx:4570/", "", "", "pbx:4570", "", "", "", "pbx:4570/"},
      {"u:p:w@x@[::1]:4569/100@intercom", "u", "p:w@x", "[::1]:4569", "100", "intercom",
       "100@intercom", "[::1]:4569/100@intercom"},
      {"u:pa/ss@pbx/7", "u", "pa/ss", "pbx", "7", "", "7", "pbx/7"},
      {"u:p@ss/x@pbx/7", "u", "p@ss/x", "pbx", "7", "", "7", "pbx/7"},
      {"pbx", "", "", "pbx", "", "", "", "pbx"},
      {"u:pw@pbx", "u", "pw", "pbx", "", "", "", "pbx"},
  };
  for (const Case& c : cases) {
    auto t = parse_dial_string(c.dial);
    ASSERT_TRUE(t) << c.dial;
    EXPECT_EQ(t->user, c.user) << c.dial;
    EXPECT_EQ(t->password, c.password) << c.dial;
    EXPECT_EQ(t->host, c.host) << c.dial;
    EXPECT_EQ(t->number, c.number) << c.dial;
    EXPECT_EQ(t->context, c.context) << c.dial;
    EXPECT_EQ(remote_of_dial_string(c.dial), c.remote) << c.dial;
    // The shown form keeps a slash after the host even when no number follows, as in pbx:4570/,
    // but adds none where the dial string had none.
    EXPECT_EQ(shown_dial_string(c.dial), c.shown) << c.dial;
  }
  // The host is the one part that cannot be left out: pbx alone parses, while a user, password and
  // number without a host do not.
  EXPECT_FALSE(parse_dial_string("alice:secret@/2001"));
  EXPECT_FALSE(parse_dial_string(""));
}

TEST(Causes, TextFromTheElementsOrTheCode) {
  // A control character is replaced by U+FFFD, whose UTF-8 form is EF BF BD, so a peer's text
  // cannot break a line.
  EXPECT_EQ(describe_cause(proto::IeList().add_string(proto::ie::kCause, "Nope\n"), "x"),
            "Nope\xEF\xBF\xBD");
  // These four octets would encode U+110000, one past the last Unicode code point. The sequence is
  // invalid, and each octet is replaced on its own, giving four marks.
  EXPECT_EQ(describe_cause(proto::IeList().add_string(proto::ie::kCause, "\xF4\x90\x80\x80"), "x"),
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(describe_cause(proto::IeList().add_u8(proto::ie::kCauseCode, 34), "x"),
            "No circuit available");
  // A code without a known text is shown as its number; the caller's fallback is used only when
  // neither element is present.
  EXPECT_EQ(describe_cause(proto::IeList().add_u8(proto::ie::kCauseCode, 99), "x"), "cause 99");
  EXPECT_EQ(describe_cause(proto::IeList(), "fallback"), "fallback");
}

TEST(Formats, BestAndSingle) {
  // The choice follows a fixed order of preference, not the bit value: GSM is the lower bit, yet
  // A-law wins. iLBC is not in that order and gives 0.
  EXPECT_EQ(best_format(IAXC_FORMAT_GSM | IAXC_FORMAT_ALAW), IAXC_FORMAT_ALAW);
  EXPECT_EQ(best_format(IAXC_FORMAT_ILBC), 0);
  EXPECT_TRUE(is_single_audio_format(IAXC_FORMAT_SPEEX));
  EXPECT_FALSE(is_single_audio_format(IAXC_FORMAT_SPEEX | IAXC_FORMAT_GSM));
  EXPECT_FALSE(is_single_audio_format(0x10000));  // an image format
}

// From the program's settings and the caller's offer to the agreed format:
// what is usable of the allowed formats, which one is preferred, and what an
// incoming call from a side with `theirs` (preferring `their_format`) gets.
TEST(Formats, AllowedAndPreferredToTheAgreedFormat) {
  // The formats a codec table like the engine's has: no iLBC.
  constexpr int kCodable = IAXC_FORMAT_ULAW | IAXC_FORMAT_ALAW | IAXC_FORMAT_GSM |
                           IAXC_FORMAT_SPEEX | IAXC_FORMAT_G722 | IAXC_FORMAT_SPEEX16 |
                           IAXC_FORMAT_OPUS;
  constexpr int kNarrow = IAXC_FORMAT_ULAW | IAXC_FORMAT_ALAW | IAXC_FORMAT_GSM;
  struct Case {
    const char* what;
    // The first two are our settings, the last two what the caller offers and the format it names.
    int allowed, preferred, theirs, their_format;
    int usable, chosen_preferred, agreed;  // agreed 0: nothing in common
  };
  // The agreed format is our preference if the caller offers it, else the caller's own format if
  // it is a single usable one, else the best common one in our order. With iLBC alone allowed,
  // nothing is codable, so the full codable set is used and GSM preferred; the caller offers only
  // iLBC and mu-law, so neither preference fits and mu-law is agreed.
  const Case cases[] = {
      {"preferred usable and offered", kNarrow, IAXC_FORMAT_ALAW, kNarrow, IAXC_FORMAT_ULAW,
       kNarrow, IAXC_FORMAT_ALAW, IAXC_FORMAT_ALAW},
      {"iLBC preferred: the lowest usable allowed one instead", kNarrow | IAXC_FORMAT_ILBC,
       IAXC_FORMAT_ILBC, kNarrow | IAXC_FORMAT_ILBC, IAXC_FORMAT_ILBC, kNarrow, IAXC_FORMAT_GSM,
       IAXC_FORMAT_GSM},
      {"iLBC alone allowed: every codable format", IAXC_FORMAT_ILBC, IAXC_FORMAT_ILBC,
       IAXC_FORMAT_ILBC | IAXC_FORMAT_ULAW, IAXC_FORMAT_ILBC, kCodable, IAXC_FORMAT_GSM,
       IAXC_FORMAT_ULAW},
      {"iLBC bits of the caller are never agreed", IAXC_FORMAT_GSM | IAXC_FORMAT_ILBC,
       IAXC_FORMAT_GSM, IAXC_FORMAT_ILBC, IAXC_FORMAT_ILBC, IAXC_FORMAT_GSM, IAXC_FORMAT_GSM, 0},
      {"preferred not allowed", IAXC_FORMAT_ULAW | IAXC_FORMAT_SPEEX, IAXC_FORMAT_GSM, kNarrow,
       IAXC_FORMAT_GSM, IAXC_FORMAT_ULAW | IAXC_FORMAT_SPEEX, IAXC_FORMAT_ULAW, IAXC_FORMAT_ULAW},
      {"no preference given", kNarrow, 0, IAXC_FORMAT_ALAW | IAXC_FORMAT_GSM, 0, kNarrow,
       IAXC_FORMAT_GSM, IAXC_FORMAT_GSM},
      {"several preferred bits: the lowest usable", kCodable,
       IAXC_FORMAT_OPUS | IAXC_FORMAT_SPEEX | IAXC_FORMAT_ILBC, kCodable, IAXC_FORMAT_OPUS,
       kCodable, IAXC_FORMAT_SPEEX, IAXC_FORMAT_SPEEX},
      {"caller without our preference gets its own format", kNarrow | IAXC_FORMAT_OPUS,
       IAXC_FORMAT_OPUS, kNarrow, IAXC_FORMAT_ALAW, kNarrow | IAXC_FORMAT_OPUS, IAXC_FORMAT_OPUS,
       IAXC_FORMAT_ALAW},
      {"caller naming several formats: our order", kCodable, IAXC_FORMAT_G722,
       IAXC_FORMAT_ULAW | IAXC_FORMAT_GSM, IAXC_FORMAT_ULAW | IAXC_FORMAT_GSM, kCodable,
       IAXC_FORMAT_G722, IAXC_FORMAT_ULAW},
      {"nothing in common", IAXC_FORMAT_GSM, IAXC_FORMAT_GSM, IAXC_FORMAT_SPEEX, IAXC_FORMAT_SPEEX,
       IAXC_FORMAT_GSM, IAXC_FORMAT_GSM, 0},
  };
  for (const Case& c : cases) {
    // Each step works on the result of the one before, so the three checks also cover how the
    // functions fit together.
    const int usable = usable_formats(c.allowed, kCodable);
    EXPECT_EQ(usable, c.usable) << c.what;
    const int preferred = preferred_format(c.preferred, usable);
    EXPECT_EQ(preferred, c.chosen_preferred) << c.what;
    EXPECT_TRUE(is_single_audio_format(static_cast<uint32_t>(preferred))) << c.what;
    EXPECT_EQ(choose_format(usable, preferred, c.theirs, c.their_format), c.agreed) << c.what;
  }
  EXPECT_EQ(lowest_format(0), 0);
  EXPECT_EQ(preferred_format(IAXC_FORMAT_GSM, 0), 0) << "nothing usable, nothing preferred";
  // Formats outside our order never come out of the choice, whatever the input.
  EXPECT_EQ(choose_format(IAXC_FORMAT_ILBC, IAXC_FORMAT_ILBC, IAXC_FORMAT_ILBC, IAXC_FORMAT_ILBC),
            0);
}

TEST(Formats, CodecPreferenceLetters) {
  const int three = IAXC_FORMAT_ULAW | IAXC_FORMAT_ALAW | IAXC_FORMAT_GSM;
  EXPECT_EQ(codec_prefs(0, three), "DEC");
  // The preferred format moves to the front and the rest keep their order, so DEC becomes CDE.
  EXPECT_EQ(codec_prefs(IAXC_FORMAT_GSM, three), "CDE");
  EXPECT_EQ(codec_prefs(IAXC_FORMAT_SPEEX, three), "DEC") << "a preference we cannot offer";
  // iLBC adds no letter, since a format we cannot code must not be announced.
  EXPECT_EQ(codec_prefs(0, IAXC_FORMAT_ILBC | IAXC_FORMAT_SPEEX), "K");
  const int wide = IAXC_FORMAT_G722 | IAXC_FORMAT_SPEEX16 | IAXC_FORMAT_OPUS | IAXC_FORMAT_ULAW;
  EXPECT_EQ(codec_prefs(0, wide), "fOLD");
  // L stands for 16 kHz Speex: it moves from third place to first, and f, O and D follow as
  // before.
  EXPECT_EQ(codec_prefs(IAXC_FORMAT_SPEEX16, wide), "LfOD");
  EXPECT_EQ(codec_prefs(IAXC_FORMAT_ULAW, wide | IAXC_FORMAT_SLINEAR16), "DfOLP");
}

TEST(Formats, WideFormatsMapToTheWireBits) {
  const struct {
    // Our masks are int, so wire bits 33 and 34 cannot keep their positions and have to be mapped.
    // Low bits such as mu-law and GSM are the same on both sides, hence 0x6.
    int ours;
    uint64_t wire;
  } cases[] = {
      {IAXC_FORMAT_G722, 1u << 12},
      {IAXC_FORMAT_SLINEAR16, 1u << 15},
      {IAXC_FORMAT_SPEEX16, uint64_t{1} << 33},
      {IAXC_FORMAT_OPUS, uint64_t{1} << 34},
      {IAXC_FORMAT_ULAW | IAXC_FORMAT_GSM, 0x6},
      {IAXC_FORMAT_OPUS | IAXC_FORMAT_ULAW, (uint64_t{1} << 34) | 0x4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_wire(c.ours), c.wire) << std::hex << c.ours;
    EXPECT_EQ(from_wire(c.wire), c.ours) << std::hex << c.wire;
  }
  // Wire bits 29 and 30 are not ours to carry; bits we do not know are dropped.
  EXPECT_EQ(from_wire((1u << 29) | (1u << 30) | (uint64_t{1} << 40)), 0);
  EXPECT_TRUE(is_single_wire_audio_format(uint64_t{1} << 34));
  EXPECT_TRUE(is_single_audio_format(IAXC_FORMAT_OPUS));
  // A single bit is not enough; it must also be a format we know.
  EXPECT_FALSE(is_single_wire_audio_format(uint64_t{1} << 35));
}

TEST(Formats, SixtyFourBitIesWinAndThirtyTwoBitOnesCarryWhatFits) {
  proto::IeList both;
  add_formats(both, proto::ie::kCapability2, proto::ie::kCapability,
              IAXC_FORMAT_OPUS | IAXC_FORMAT_G722 | IAXC_FORMAT_GSM);
  // 0x1002 is G.722 at bit 12 plus GSM at bit 1. The Opus bit is 34, so only the 64-bit element
  // can carry it.
  EXPECT_EQ(both.get_u32(proto::ie::kCapability), 0x1002u) << "Opus does not fit in 32 bits";
  EXPECT_EQ(formats_in(both, proto::ie::kCapability2, proto::ie::kCapability),
            IAXC_FORMAT_OPUS | IAXC_FORMAT_G722 | IAXC_FORMAT_GSM);
  proto::IeList old;
  old.add_u32(proto::ie::kFormat, IAXC_FORMAT_ULAW);
  EXPECT_EQ(formats_in(old, proto::ie::kFormat2, proto::ie::kFormat), IAXC_FORMAT_ULAW);
  // A 64-bit IE of an unknown version is ignored in favour of the 32-bit one.
  proto::IeList odd;
  odd.add_u32(proto::ie::kFormat, IAXC_FORMAT_GSM);
  // The first octet is the version and the other eight are the mask, high octet first. Read as a
  // known version it would be 1 << 34, Opus, so getting GSM proves that the element was passed
  // over.
  odd.add_bytes(proto::ie::kFormat2, {1, 0, 0, 0, 4, 0, 0, 0, 0});
  EXPECT_EQ(formats_in(odd, proto::ie::kFormat2, proto::ie::kFormat), IAXC_FORMAT_GSM);
}

TEST(Formats, IncomingChoiceTakesWidebandOnlyWhenBothSidesCan) {
  const int ours = IAXC_FORMAT_ULAW | IAXC_FORMAT_GSM | IAXC_FORMAT_OPUS | IAXC_FORMAT_G722;
  EXPECT_EQ(choose_format(ours, IAXC_FORMAT_OPUS, IAXC_FORMAT_ULAW, IAXC_FORMAT_ULAW),
            IAXC_FORMAT_ULAW);
  // Our preferred GSM is not offered, so the caller's own G.722 is taken even though mu-law is
  // also common to both.
  EXPECT_EQ(
      choose_format(ours, IAXC_FORMAT_GSM, IAXC_FORMAT_G722 | IAXC_FORMAT_ULAW, IAXC_FORMAT_G722),
      IAXC_FORMAT_G722);
  // Here our preference is offered, and it wins over the mu-law the caller named.
  EXPECT_EQ(
      choose_format(ours, IAXC_FORMAT_OPUS, IAXC_FORMAT_OPUS | IAXC_FORMAT_ULAW, IAXC_FORMAT_ULAW),
      IAXC_FORMAT_OPUS);
}

}  // namespace
}  // namespace kalvane::session
