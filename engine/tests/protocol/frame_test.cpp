/*
 * Checks that full and mini frames convert between wire octets and structs in both directions, and
 * that datagrams are sorted into the right kind by their first octets and length. The table in
 * full_cases drives a decoding and an encoding test from the same entries, so one row pins both
 * directions. The one-octet subclass has its own tests, since its literal and power-of-two forms
 * overlap. Refusals show up in two ways: decoders return an empty optional and set a DecodeError,
 * while encoders return an empty byte vector.
 */
#include "protocol/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kalvane::proto {
namespace {

using Bytes = std::vector<uint8_t>;

// Holds one frame twice, as octets and as the struct those octets must match in both directions.
// The name also becomes part of the GoogleTest name, so it has to be unique and made of letters,
// digits and underscores.
struct FullCase {
  const char* name;
  Bytes wire;
  FullFrame frame;
};
// Test names and messages show the case, not its bytes (which hold
// pointers and change on every build).
void PrintTo(const FullCase& c, std::ostream* os) { *os << c.name; }

// make_full_frame takes neither the retransmission flag nor the video marker, so both are set on
// the finished frame. Nothing is validated here, which lets the refusal tests build frames that
// the encoder must turn down.
FullFrame make_full(uint16_t src, uint16_t dst, bool retransmitted, uint32_t ts, uint8_t oseq,
                    uint8_t iseq, uint8_t type, uint64_t subclass, Bytes payload = {},
                    bool marker = false) {
  FullFrame f = make_full_frame(src, dst, ts, oseq, iseq, type, subclass, std::move(payload));
  f.retransmitted = retransmitted;
  f.video_marker = marker;
  return f;
}

// The table is built on first use, so it does not depend on the order in which globals are
// initialised. In the wire forms, the top bit of the first octet marks a full frame and the top
// bit of the third marks a retransmission: 0xFFFF there is the flag plus call 0x7FFF. A compressed
// subclass is 0x80 plus an exponent, so 0x88 gives 1 << 8 = 0x100. Video also uses bit 0x40 for
// the marker: 0xD5 is 0x80 + 0x40 + 21, giving 1 << 21 = 0x200000 with the marker set.
const std::vector<FullCase>& full_cases() {
  static const std::vector<FullCase> cases = {
      {"new_with_version_ie",
       {0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x06, 0x01, 0x0B, 0x02, 0x00,
        0x02},
       make_full(1, 0, false, 3, 0, 0, frame_type::kIax, iax_subclass::kNew,
                 {0x0B, 0x02, 0x00, 0x02})},
      {"retransmitted_ack_max_call_numbers",
       {0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78, 0xFE, 0x01, 0x06, 0x04},
       make_full(0x7FFF, 0x7FFF, true, 0x12345678, 0xFE, 0x01, frame_type::kIax,
                 iax_subclass::kAck)},
      {"not_retransmitted_high_dest",
       {0x80, 0x02, 0x7F, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x04},
       make_full(2, 0x7FFF, false, 0, 0, 0, frame_type::kIax, iax_subclass::kAck)},
      {"voice_ulaw_literal",
       {0x80, 0x05, 0x00, 0x07, 0x00, 0x00, 0x00, 0x14, 0x03, 0x04, 0x02, 0x04, 0xFF, 0x7F},
       make_full(5, 7, false, 20, 3, 4, frame_type::kVoice, 0x04, {0xFF, 0x7F})},
      {"voice_g729_compressed",
       {0x80, 0x05, 0x00, 0x07, 0x00, 0x00, 0x00, 0x28, 0x04, 0x04, 0x02, 0x88},
       make_full(5, 7, false, 40, 4, 4, frame_type::kVoice, 0x100)},
      {"voice_opus_bit_34",
       {0x80, 0x05, 0x00, 0x07, 0x00, 0x00, 0x00, 0x3C, 0x05, 0x04, 0x02, 0xA2},
       make_full(5, 7, false, 60, 5, 4, frame_type::kVoice, uint64_t{1} << 34)},
      {"control_answer",
       {0x81, 0x00, 0x00, 0x42, 0x00, 0x01, 0x00, 0x00, 0x07, 0x09, 0x04, 0x04},
       make_full(0x100, 0x42, false, 0x10000, 7, 9, frame_type::kControl,
                 control_subclass::kAnswer)},
      {"control_stop_indications",
       {0x80, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x04, 0xFF},
       make_full(1, 2, false, 1, 0, 0, frame_type::kControl, control_subclass::kStopIndications)},
      {"dtmf_begin_digit_5",
       {0x80, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x0C, 0x35},
       make_full(1, 2, false, 1, 0, 0, frame_type::kDtmfBegin, '5')},
      {"video_h264_with_marker",
       {0x80, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x03, 0xD5, 0xAA},
       make_full(1, 2, false, 1, 0, 0, frame_type::kVideo, 0x200000, {0xAA}, true)},
      {"video_h264_without_marker",
       {0x80, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x03, 0x95},
       make_full(1, 2, false, 1, 0, 0, frame_type::kVideo, 0x200000)},
      // Found by the fuzzer: 0x40 must not go out as a literal on video.
      {"video_value_0x40_compressed",
       {0x80, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x03, 0xC6},
       make_full(1, 2, false, 1, 0, 0, frame_type::kVideo, 0x40, {}, true)},
      {"calltoken",
       {0x80, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x06, 0x28},
       make_full(1, 2, false, 1, 0, 1, frame_type::kIax, iax_subclass::kCallToken)},
  };
  return cases;
}

class FullFrameWire : public ::testing::TestWithParam<FullCase> {};

TEST_P(FullFrameWire, DecodesEveryField) {
  const auto& c = GetParam();
  // Starts from an error that a good frame cannot produce, so the kNone check below proves that
  // decode_full writes the result on success too.
  DecodeError error = DecodeError::kTooShort;
  const auto frame = decode_full(c.wire, &error);
  // Has to be an ASSERT: the lines below dereference the optional, which must not happen when it
  // is empty.
  ASSERT_TRUE(frame.has_value()) << describe(error);
  EXPECT_EQ(error, DecodeError::kNone);
  EXPECT_EQ(frame->source_call, c.frame.source_call);
  EXPECT_EQ(frame->dest_call, c.frame.dest_call);
  EXPECT_EQ(frame->retransmitted, c.frame.retransmitted);
  EXPECT_EQ(frame->timestamp, c.frame.timestamp);
  EXPECT_EQ(frame->oseqno, c.frame.oseqno);
  EXPECT_EQ(frame->iseqno, c.frame.iseqno);
  EXPECT_EQ(frame->type, c.frame.type);
  EXPECT_EQ(frame->subclass, c.frame.subclass);
  EXPECT_EQ(frame->video_marker, c.frame.video_marker);
  EXPECT_EQ(frame->payload, c.frame.payload);
  EXPECT_EQ(classify(c.wire), DatagramKind::kFull);
}

// Compares the whole datagram, so the choice of subclass form counts as well: voice format 0x04
// must go out as the literal 0x04, and 0x100 as 0x88.
TEST_P(FullFrameWire, EncodesToTheSameOctets) {
  EXPECT_EQ(encode_full(GetParam().frame), GetParam().wire);
}

// Without this name function the tests would be numbered, and a failure would not tell which frame
// it was about.
INSTANTIATE_TEST_SUITE_P(Frames, FullFrameWire, ::testing::ValuesIn(full_cases()),
                         [](const auto& instance) { return std::string(instance.param.name); });

// With the top bit clear, the octet is the value itself. With it set, the low bits are an
// exponent: 0x8A gives 1 << 10 = 0x400. The value 4 can therefore arrive as 0x04 or as 0x82. The
// octet 0xFF stands outside this scheme and maps to its own constant.
TEST(Subclass, DecodesBothForms) {
  struct Case {
    uint8_t octet;
    uint64_t value;
  };
  const Case cases[] = {
      {0x00, 0},
      {0x04, 4},
      {0x7F, 127},
      {0x80, 1},
      {0x82, 4},
      {0x87, 0x80},
      {0x88, 0x100},
      {0x8A, 0x400},
      {0x9F, uint64_t{1} << 31},
      {0xA2, uint64_t{1} << 34},
      {0xBF, uint64_t{1} << 63},
      {0xFF, control_subclass::kStopIndications},
  };
  for (const auto& c : cases) {
    const auto value = decode_subclass(c.octet);
    // The cast makes the message show a number; a uint8_t would be streamed as a character.
    ASSERT_TRUE(value.has_value()) << int(c.octet);
    EXPECT_EQ(*value, c.value) << int(c.octet);
  }
}

// 0xC0 is 0x80 plus 64, one more than a 64-bit value can be shifted by. The range ends at 0xFE
// because 0xFF is valid as the stop-indications code.
TEST(Subclass, RefusesExponentsBeyond63) {
  for (int octet = 0xC0; octet <= 0xFE; ++octet) {
    EXPECT_FALSE(decode_subclass(static_cast<uint8_t>(octet)).has_value()) << octet;
  }
}

// Below 0x80 the literal form wins even for a power of two, so 0x40 stays 0x40 and does not become
// 0x86. From 0x80 on, exactly one bit may be set: 0x80 is 1 << 7 and gives 0x87, whereas 0x81 and
// 0x300 have two bits set and give no octet. The stop-indications code is the one exception.
TEST(Subclass, EncodesLiteralBelow0x80AndPowersOfTwoAbove) {
  struct Case {
    uint64_t value;
    std::optional<uint8_t> octet;
  };
  const Case cases[] = {
      {0, 0x00},
      {0x40, 0x40},
      {0x7F, 0x7F},
      {0x80, 0x87},
      {0x100, 0x88},
      {0x200, 0x89},
      {uint64_t{1} << 34, 0xA2},
      {uint64_t{1} << 63, 0xBF},
      {control_subclass::kStopIndications, 0xFF},
      {0x81, std::nullopt},
      {0x300, std::nullopt},
      {(uint64_t{1} << 40) | 1, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_subclass(c.value), c.octet) << c.value;
}

// The value has to survive, not the octet: 0x82 decodes to 4, which encodes as 0x04 and decodes to
// 4 again. The counter is an int because a uint8_t would wrap from 0xFF to 0 and the loop would
// not end.
TEST(Subclass, EveryDecodableOctetSurvivesARoundTripOfItsValue) {
  for (int octet = 0; octet <= 0xFF; ++octet) {
    const auto value = decode_subclass(static_cast<uint8_t>(octet));
    // Skips 0xC0 to 0xFE, whose exponents are refused.
    if (!value) continue;
    const auto again = encode_subclass(*value);
    ASSERT_TRUE(again.has_value()) << octet;
    EXPECT_EQ(decode_subclass(*again), value) << octet;
  }
}

// The kind is settled before the length: a mini frame of five octets is reported as kWrongKind
// although it is also shorter than the twelve-octet full header. Eleven octets sit just under that
// limit. The exponent_64 case is complete and fails on its last octet alone.
TEST(FullFrameErrors, RefusesWhatIsNotAFullFrame) {
  struct Case {
    const char* name;
    Bytes wire;
    DecodeError error;
  };
  const Case cases[] = {
      {"empty", {}, DecodeError::kEmpty},
      {"one_octet", {0x80}, DecodeError::kTooShort},
      {"eleven_octets", {0x80, 1, 0, 0, 0, 0, 0, 0, 0, 0, 6}, DecodeError::kTooShort},
      {"mini_frame", {0x00, 0x05, 0x00, 0x10, 0xAA}, DecodeError::kWrongKind},
      {"meta_frame", {0x00, 0x00, 0x80, 0x05, 0x00, 0x00}, DecodeError::kWrongKind},
      {"exponent_64", {0x80, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0xC0}, DecodeError::kBadSubclass},
  };
  for (const auto& c : cases) {
    DecodeError error = DecodeError::kNone;
    EXPECT_FALSE(decode_full(c.wire, &error).has_value()) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    // Each of these errors must have a text to show.
    EXPECT_STRNE(describe(error), "") << c.name;
  }
}

// Twenty octets would be enough for either header, so only the null pointer can cause the refusal.
// The size must not be trusted ahead of the pointer, or the decoder would read through null.
TEST(FullFrameErrors, NullPointerWithSizeIsRefused) {
  DecodeError error = DecodeError::kNone;
  EXPECT_FALSE(decode_full(nullptr, 20, &error).has_value());
  EXPECT_EQ(error, DecodeError::kEmpty);
  EXPECT_FALSE(decode_mini(nullptr, 20).has_value());
  EXPECT_EQ(classify(nullptr, 20), DatagramKind::kMalformed);
}

// Each frame breaks one rule. Call number 0x8000 needs the bit that carries the full-frame flag in
// the source field and the retransmission flag in the destination field. The marker exists only on
// video. The value 0x41 on video would put its 0x40 bit where the marker goes, and with two bits
// set it has no power-of-two form either.
TEST(FullFrameEncode, RefusesWhatCannotBeSent) {
  struct Case {
    const char* name;
    FullFrame frame;
  };
  const Case cases[] = {
      {"source_call_16_bits", make_full(0x8000, 1, false, 0, 0, 0, frame_type::kIax, 1)},
      {"dest_call_16_bits", make_full(1, 0x8000, false, 0, 0, 0, frame_type::kIax, 1)},
      {"subclass_not_power_of_two", make_full(1, 1, false, 0, 0, 0, frame_type::kVoice, 0x300)},
      {"marker_on_voice", make_full(1, 1, false, 0, 0, 0, frame_type::kVoice, 4, {}, true)},
      {"video_literal_in_marker_bit", make_full(1, 1, false, 0, 0, 0, frame_type::kVideo, 0x41)},
  };
  for (const auto& c : cases) EXPECT_TRUE(encode_full(c.frame).empty()) << c.name;
}

// Both header fields are 16 bits with the high octet first, so 0x12 0x34 reads as call 0x1234.
// What follows the fourth octet is payload.
TEST(MiniFrame, DecodesAndEncodes) {
  const Bytes wire = {0x12, 0x34, 0xAB, 0xCD, 0x01, 0x02, 0x03};
  const auto frame = decode_mini(wire);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->source_call, 0x1234);
  EXPECT_EQ(frame->timestamp, 0xABCD);
  EXPECT_EQ(frame->payload, (Bytes{0x01, 0x02, 0x03}));
  EXPECT_EQ(encode_mini(*frame), wire);
  EXPECT_EQ(classify(wire), DatagramKind::kMini);
}

// Four octets is the shortest valid mini frame, so a missing payload is not an error.
TEST(MiniFrame, HeaderOnlyIsAnEmptyPayload) {
  const auto frame = decode_mini(Bytes{0x00, 0x01, 0x00, 0x00});
  ASSERT_TRUE(frame.has_value());
  EXPECT_TRUE(frame->payload.empty());
}

// The last two cases are long enough for a mini header and fail on kind alone: a set top bit means
// a full frame, and a zero call number means a meta frame. The cases have no names, so a failure
// is labelled with the wire size.
TEST(MiniFrame, RefusesShortFullAndMetaDatagrams) {
  struct Case {
    Bytes wire;
    DecodeError error;
  };
  const Case cases[] = {
      {{}, DecodeError::kEmpty},
      {{0x00}, DecodeError::kTooShort},
      {{0x00, 0x05, 0x00}, DecodeError::kTooShort},
      {{0x80, 0x05, 0x00, 0x00}, DecodeError::kWrongKind},
      {{0x00, 0x00, 0x01, 0x00}, DecodeError::kWrongKind},
  };
  for (const auto& c : cases) {
    DecodeError error = DecodeError::kNone;
    EXPECT_FALSE(decode_mini(c.wire, &error).has_value()) << c.wire.size();
    EXPECT_EQ(error, c.error) << c.wire.size();
  }
}

TEST(MiniFrame, EncodeRefusesCallNumberZeroOrWide) {
  MiniFrame frame;
  frame.source_call = 0;
  EXPECT_TRUE(encode_mini(frame).empty());  // would read back as a meta frame
  frame.source_call = 0x8000;
  EXPECT_TRUE(encode_mini(frame).empty());  // would read back as a full frame
  // The largest call number that fits in 15 bits must still go out, here as a bare header.
  frame.source_call = 0x7FFF;
  EXPECT_EQ(encode_mini(frame).size(), kMiniHeaderSize);
}

// Kind and length both decide: a datagram with a full-frame or meta-video start but too few octets
// is malformed, not merely short. Only two zero octets at the front make a meta frame, so 0x01
// 0x00 is still a mini frame from call 0x0100. The full case uses parentheses on purpose:
// Bytes(12, 0x80) is twelve octets, while braces would make two.
TEST(Classify, TellsEveryKindApart) {
  struct Case {
    const char* name;
    Bytes wire;
    DatagramKind kind;
  };
  const Case cases[] = {
      {"empty", {}, DatagramKind::kMalformed},
      {"three_octets", {0x00, 0x05, 0x00}, DatagramKind::kMalformed},
      {"short_full", {0x80, 0x01, 0x00, 0x00, 0x00}, DatagramKind::kMalformed},
      {"full", Bytes(12, 0x80), DatagramKind::kFull},
      {"mini", {0x00, 0x05, 0x00, 0x10}, DatagramKind::kMini},
      {"mini_low_octet_zero", {0x01, 0x00, 0x00, 0x10}, DatagramKind::kMini},
      {"meta_video", {0x00, 0x00, 0x80, 0x05, 0x80, 0x10, 0xAA}, DatagramKind::kMetaVideo},
      {"short_meta_video", {0x00, 0x00, 0x80, 0x05, 0x80}, DatagramKind::kMalformed},
      {"meta_trunk", {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x10}, DatagramKind::kMetaTrunk},
      {"meta_trunk_with_timestamps",
       {0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x10},
       DatagramKind::kMetaTrunk},
      {"meta_other", {0x00, 0x00, 0x02, 0x00, 0x00}, DatagramKind::kMetaOther},
  };
  for (const auto& c : cases) EXPECT_EQ(classify(c.wire), c.kind) << c.name;
}

// Each variant differs from the base in one field, so a comparison that forgets that field fails
// here. A field added to FullFrame needs its own variant, and the vector size of 10 has to grow
// with it.
TEST(FullFrame, EqualityLooksAtEveryField) {
  const FullFrame base = make_full(1, 2, false, 3, 4, 5, 6, 7, {8});
  std::vector<FullFrame> variants(10, base);
  variants[0].source_call = 9;
  variants[1].dest_call = 9;
  variants[2].retransmitted = true;
  variants[3].timestamp = 9;
  variants[4].oseqno = 9;
  variants[5].iseqno = 9;
  variants[6].type = 9;
  variants[7].subclass = 9;
  variants[8].video_marker = true;
  variants[9].payload = {9};
  EXPECT_EQ(base, make_full(1, 2, false, 3, 4, 5, 6, 7, {8}));
  for (const auto& v : variants) EXPECT_NE(v, base);
}

}  // namespace
}  // namespace kalvane::proto
