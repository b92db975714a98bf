/*
 * Checks the elements carried in frame payloads: one octet of id, one of length, then the data.
 * IeList is filled by typed add calls that can be chained, encode_ies turns it into octets,
 * decode_ies splits octets back into a list, and typed getters interpret single elements. Checking
 * happens at two levels: decode_ies refuses a block whose lengths do not add up, while a getter
 * returns nothing if its own element is absent or has the wrong shape. Exact octets are pinned
 * first, since a round trip alone would miss a mistake that encoder and decoder share.
 */
#include "protocol/ies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kalvane::proto {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes wire_of(const IeList& list) { return encode_ies(list); }

// Each element kind: what the builder writes, octet for octet.
TEST(IeEncoding, WritesEachKindAsOnTheWire) {
  struct Case {
    const char* name;
    IeList list;
    Bytes wire;
  };
  // On the wire the port 4569 is 0x11D9, high octet first. The IPv4 form takes 16 octets, the last
  // eight zero; the IPv6 form takes 2 + 2 + 4 + 16 + 4 = 28 (0x1C), with the flow info before the
  // address and the scope id after it.
  IeAddress v4;
  v4.port = 4569;
  v4.address = {192, 0, 2, 10};
  IeAddress v6;
  v6.ipv6 = true;
  v6.port = 4569;
  v6.flow_info = 0x01020304;
  v6.address = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  v6.scope_id = 7;
  // Packed into 32 bits as years since 2000, month, day, hour, minute and half seconds: 24 << 25 |
  // 3 << 21 | 15 << 16 | 13 << 11 | 45 << 5 | 15 gives 0x306F6DAF.
  IeDateTime when{2024, 3, 15, 13, 45, 30};
  // The 64-bit masks have length 9, not 8, because a version octet of 0 precedes the value. Bit 34
  // then lands in the fourth value octet as 0x04.
  const Case cases[] = {
      {"version_u16", IeList().add_u16(ie::kVersion, 2), {0x0B, 0x02, 0x00, 0x02}},
      {"called_number_string",
       IeList().add_string(ie::kCalledNumber, "100"),
       {0x01, 0x03, '1', '0', '0'}},
      {"empty_string", IeList().add_string(ie::kCallingName, ""), {0x04, 0x00}},
      {"format_u32", IeList().add_u32(ie::kFormat, 0x00000004), {0x09, 0x04, 0, 0, 0, 4}},
      {"causecode_u8", IeList().add_u8(ie::kCauseCode, 16), {0x2A, 0x01, 16}},
      {"calltoken_empty", IeList().add_empty(ie::kCallToken), {0x36, 0x00}},
      {"format2_versioned_u64",
       IeList().add_bitmask64(ie::kFormat2, uint64_t{1} << 34),
       {0x38, 0x09, 0x00, 0, 0, 0, 0x04, 0, 0, 0, 0}},
      {"capability2_versioned_u64",
       IeList().add_bitmask64(ie::kCapability2, 0x60E),
       {0x37, 0x09, 0x00, 0, 0, 0, 0, 0, 0, 0x06, 0x0E}},
      {"apparent_addr_ipv4",
       IeList().add_addr(ie::kApparentAddr, v4),
       {0x12, 0x10, 0x02, 0x00, 0x11, 0xD9, 192, 0, 2, 10, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"apparent_addr_ipv6",
       IeList().add_addr(ie::kApparentAddr, v6),
       {0x12, 0x1C, 0x0A, 0x00, 0x11, 0xD9, 0x01, 0x02, 0x03, 0x04, 0x20, 0x01, 0x0d, 0xb8, 0,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    1,    0,    0,    0,    7}},
      {"datetime_packed",
       IeList().add_datetime(ie::kDateTime, when),
       {0x1F, 0x04, 0x30, 0x6F, 0x6D, 0xAF}},
      {"order_is_kept",
       IeList().add_u16(ie::kVersion, 2).add_string(ie::kUsername, "a").add_empty(ie::kCallToken),
       {0x0B, 0x02, 0x00, 0x02, 0x06, 0x01, 'a', 0x36, 0x00}},
  };
  for (const auto& c : cases) EXPECT_EQ(wire_of(c.list), c.wire) << c.name;
}

TEST(IeDecoding, ReadsBackEveryKind) {
  IeAddress v4;
  v4.port = 40000;
  v4.address = {127, 0, 0, 1};
  IeAddress v6;
  v6.ipv6 = true;
  v6.port = 4570;
  v6.address = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  v6.scope_id = 3;
  // The second is even on purpose, as an odd one would not come back unchanged.
  const IeDateTime when{2031, 12, 31, 23, 59, 58};
  IeList list;
  // The name holds non-ASCII characters to show that their octets pass through untouched. The
  // second address uses id 118 (18 + 100), because under the same id the getter would return just
  // the last one.
  list.add_string(ie::kCallingName, "Zoë Ä")
      .add_u8(ie::kCallingPres, 0x43)
      .add_u16(ie::kRefresh, 60)
      .add_u32(ie::kCapability, 0x60E)
      .add_bitmask64(ie::kCapability2, (uint64_t{1} << 34) | 4)
      .add_empty(ie::kAutoAnswer)
      .add_addr(ie::kApparentAddr, v4)
      .add_addr(ie::kApparentAddr + 100, v6)
      .add_datetime(ie::kDateTime, when);
  const auto back = decode_ies(encode_ies(list));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->size(), list.size());
  // The getters return optionals, and comparing one with a plain value fails if it is empty, so no
  // separate has_value check is needed.
  EXPECT_EQ(back->get_string(ie::kCallingName), "Zoë Ä");
  EXPECT_EQ(back->get_u8(ie::kCallingPres), 0x43);
  EXPECT_EQ(back->get_u16(ie::kRefresh), 60);
  EXPECT_EQ(back->get_u32(ie::kCapability), 0x60Eu);
  EXPECT_EQ(back->get_bitmask64(ie::kCapability2), (uint64_t{1} << 34) | 4);
  EXPECT_TRUE(back->has(ie::kAutoAnswer));
  // An element without data is present with an empty string, which differs from the empty optional
  // given for an absent one.
  EXPECT_EQ(back->get_string(ie::kAutoAnswer), "");
  EXPECT_EQ(back->get_addr(ie::kApparentAddr), v4);
  EXPECT_EQ(back->get_addr(ie::kApparentAddr + 100), v6);
  EXPECT_EQ(back->get_datetime(ie::kDateTime), when);
}

// Half seconds are stored, so 59 becomes 29 and is read back as 58.
TEST(IeDecoding, OddSecondsAreCarriedInStepsOfTwo) {
  const auto back =
      decode_ies(encode_ies(IeList().add_datetime(ie::kDateTime, {2024, 1, 2, 3, 4, 59})));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->get_datetime(ie::kDateTime)->second, 58);
}

// The length octet lets the decoder step over an id it does not know. The data stays in the list
// in its place, so encoding again reproduces the input exactly.
TEST(IeDecoding, UnknownElementsAreKeptAndSkipped) {
  const Bytes wire = {0x0B, 0x02, 0x00, 0x02,        // VERSION 2
                      0xEE, 0x03, 0x01, 0x02, 0x03,  // unknown
                      0x01, 0x02, '4',  '2'};        // CALLED_NUMBER "42"
  const auto list = decode_ies(wire);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->get_u16(ie::kVersion), 2);
  EXPECT_EQ(list->get_bytes(0xEE), (Bytes{1, 2, 3}));
  EXPECT_EQ(list->get_string(ie::kCalledNumber), "42");
  EXPECT_EQ(encode_ies(*list), wire);
}

// One bad length refuses the whole block: in the fourth case the complete VERSION element in front
// is not returned either.
TEST(IeDecoding, RefusesLengthsRunningPastTheEnd) {
  const Bytes cases[] = {
      {0x01},                          // header cut after the id
      {0x01, 0x01},                    // one data octet promised, none there
      {0x0B, 0x02, 0x00},              // one of two octets
      {0x0B, 0x02, 0x00, 0x02, 0x06},  // good element, then half a header
      {0x06, 0xFF, 'a', 'b'},          // 255 promised
  };
  for (const auto& wire : cases) EXPECT_FALSE(decode_ies(wire).has_value()) << wire.size();
}

TEST(IeDecoding, EmptyBlockIsAnEmptyList) {
  const auto list = decode_ies(Bytes{});
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(list->empty());
  // A null pointer is fine for zero octets but refused once a size is claimed.
  EXPECT_TRUE(decode_ies(nullptr, 0).has_value());
  EXPECT_FALSE(decode_ies(nullptr, 3).has_value());
}

// The last header ends exactly at the end of the block, so a bounds check that insists on at least
// one more octet would wrongly refuse it.
TEST(IeDecoding, ZeroLengthElementAtTheEndIsValid) {
  const auto list = decode_ies(Bytes{0x06, 0x01, 'u', 0x36, 0x00});
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(list->has(ie::kCallToken));
  EXPECT_EQ(list->get_bytes(ie::kCallToken), Bytes{});
}

TEST(IeGetters, WrongLengthOrAbsenceGivesNothing) {
  // The lengths all add up, so the block itself decodes and the refusals below come from the
  // getters. FORMAT2 and DATETIME have the right length and fail on content: version 1 instead of
  // 0, and 0x300F0000, whose month bits are 0.
  const auto list =
      decode_ies(Bytes{0x13, 0x01, 60,                                     // REFRESH one octet
                       0x09, 0x02, 0,    4,                                // FORMAT two octets
                       0x2A, 0x02, 0,    16,                               // CAUSECODE two octets
                       0x37, 0x08, 0,    0,    0,    0,    0, 0, 0, 4,     // CAPABILITY2 short
                       0x38, 0x09, 1,    0,    0,    0,    0, 0, 0, 0, 4,  // FORMAT2 version 1
                       0x12, 0x0F, 2,    0,    0x11, 0xD9, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0,
                       0,                                     // APPARENT_ADDR 15 octets
                       0x1F, 0x04, 0x30, 0x0F, 0x00, 0x00});  // DATETIME month 0
  ASSERT_TRUE(list.has_value());
  EXPECT_FALSE(list->get_u16(ie::kRefresh).has_value());
  EXPECT_FALSE(list->get_u32(ie::kFormat).has_value());
  EXPECT_FALSE(list->get_u8(ie::kCauseCode).has_value());
  EXPECT_FALSE(list->get_bitmask64(ie::kCapability2).has_value());
  EXPECT_FALSE(list->get_bitmask64(ie::kFormat2).has_value());
  EXPECT_FALSE(list->get_addr(ie::kApparentAddr).has_value());
  EXPECT_FALSE(list->get_datetime(ie::kDateTime).has_value());
  EXPECT_FALSE(list->get_string(ie::kUsername).has_value());
  EXPECT_FALSE(list->has(ie::kUsername));
}

// Both elements stay in the list, hence the size of 2; the getter picks the later value, 120
// rather than 60.
TEST(IeGetters, TheLastOfRepeatedElementsWins) {
  const auto list = decode_ies(Bytes{0x13, 0x02, 0, 60, 0x13, 0x02, 0, 120});
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->get_u16(ie::kRefresh), 120);
  EXPECT_EQ(list->size(), 2u);
}

// The length is a single octet. If 300 were merely truncated to it, it would read 44, and the
// remaining data would be taken for further elements. The VERSION behind the name shows that the
// next header is still found.
TEST(IeBuilder, CutsOverlongDataAt255OctetsSoTheBlockStaysDecodable) {
  const std::string name(300, 'x');
  IeList list;
  list.add_string(ie::kCallingName, name).add_u16(ie::kVersion, 2);
  const Bytes wire = encode_ies(list);
  ASSERT_EQ(wire.size(), 2u + 255u + 4u);
  EXPECT_EQ(wire[1], 255);
  const auto back = decode_ies(wire);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->get_string(ie::kCallingName), std::string(255, 'x'));
  EXPECT_EQ(back->get_u16(ie::kVersion), 2);
}

TEST(IeBuilder, CutsOverlongTextAtACharacterBoundary) {
  // 127 two-octet characters (254 octets), then one more: 256 octets.
  std::string name;
  for (int i = 0; i < 128; ++i) name += "\xC3\xA4";  // a-umlaut
  const auto back = decode_ies(encode_ies(IeList().add_string(ie::kCallingName, name)));
  ASSERT_TRUE(back.has_value());
  // A cut at 255 would split the 128th character, so the text ends one octet earlier, at 127 * 2 =
  // 254.
  EXPECT_EQ(back->get_string(ie::kCallingName), name.substr(0, 254));
  // Raw bytes are cut exactly at 255.
  const Bytes raw(300, 0x80);
  EXPECT_EQ(IeList().add_bytes(ie::kCallToken, raw).find(ie::kCallToken)->size(), 255u);
}

// Identifiers as the reference sheet and the RFC number them; a shifted
// constant would make peers misread every frame.
TEST(IeIdentifiers, MatchTheWireNumbers) {
  struct Case {
    uint8_t id;
    int wire;
  };
  // The numbers are spelled out in decimal, independent of the constants; 11 for kVersion is the
  // 0x0B at the start of the VERSION elements above, and 54 for kCallToken is 0x36.
  const Case cases[] = {
      {ie::kCalledNumber, 1},  {ie::kCallingName, 4},  {ie::kUsername, 6},
      {ie::kCapability, 8},    {ie::kFormat, 9},       {ie::kVersion, 11},
      {ie::kAuthMethods, 14},  {ie::kChallenge, 15},   {ie::kMd5Result, 16},
      {ie::kApparentAddr, 18}, {ie::kRefresh, 19},     {ie::kCallNo, 21},
      {ie::kCause, 22},        {ie::kIaxUnknown, 23},  {ie::kMsgCount, 24},
      {ie::kMusicOnHold, 26},  {ie::kTransferId, 27},  {ie::kDateTime, 31},
      {ie::kCallingPres, 38},  {ie::kCallingTon, 39},  {ie::kCauseCode, 42},
      {ie::kEncryption, 43},   {ie::kCodecPrefs, 45},  {ie::kRrJitter, 46},
      {ie::kRrOoo, 51},        {ie::kVariable, 52},    {ie::kOspToken, 53},
      {ie::kCallToken, 54},    {ie::kCapability2, 55}, {ie::kFormat2, 56},
  };
  for (const auto& c : cases) EXPECT_EQ(c.id, c.wire);
}

}  // namespace
}  // namespace kalvane::proto
