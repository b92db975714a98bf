/*
 * Checks the cleaning of text into valid UTF-8 without unwanted control characters, and the
 * helpers that judge and measure UTF-8. Each sample is cleaned both as a line and as a message,
 * because the two kinds differ in the line breaks and tabs they keep. Further cases cover the size
 * limit, which must never split a character, and the helpers on their own.
 */
#include "protocol/text.h"

#include <gtest/gtest.h>

#include <string>

namespace kalvane::proto {
namespace {

using namespace std::string_literals;

// Three bytes long, so one bad byte grows to three in the output, which matters wherever a size
// limit applies.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// A character cut short gives one mark for its valid start, so E2 82 becomes a single R. Bytes
// that can never start or continue a character are marked one by one, so the surrogate ED A0 80
// becomes three. A message keeps line feeds and tabs and turns CR LF into LF, but a lone CR is
// still replaced.
TEST(CleanText, ReplacesEveryBadSequenceAndKeepsGoodText) {
  // The CSI sample is split into two literals because the hex escape would otherwise take in the
  // digit 2 after it. The NUL sample needs the s suffix, since a plain literal would end at the
  // NUL.
  const struct {
    const char* what;
    std::string in;
    std::string line;     // TextKind::kLine
    std::string message;  // TextKind::kMessage
  } cases[] = {
      {"ascii", "Alice 100", "Alice 100", "Alice 100"},
      {"two, three and four byte characters", "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x93\x9E",
       "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x93\x9E", "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x93\x9E"},
      {"highest code point U+10FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"U+110000, beyond Unicode", "a\xF4\x90\x80\x80z", "a" + R + R + R + R + "z",
       "a" + R + R + R + R + "z"},
      {"F5..FF leads", "\xF5\x80\xFF", R + R + R, R + R + R},
      {"surrogate U+D800", "\xED\xA0\x80", R + R + R, R + R + R},
      {"surrogate U+DFFF", "\xED\xBF\xBF", R + R + R, R + R + R},
      {"overlong slash C0 AF", "\xC0\xAF", R + R, R + R},
      {"overlong three bytes E0 80 AF", "\xE0\x80\xAF", R + R + R, R + R + R},
      {"overlong four bytes F0 80 80 AF", "\xF0\x80\x80\xAF", R + R + R + R, R + R + R + R},
      {"lone continuation bytes", "\x80x\xBF", R + "x" + R, R + "x" + R},
      {"two byte cut short", "ab\xC3", "ab" + R, "ab" + R},
      {"three byte cut short", "\xE2\x82", R, R},
      {"four byte cut short before ASCII", "\xF0\x9F\x93z", R + "z", R + "z"},
      {"NUL inside", "a\0b"s, "a" + R + "b", "a" + R + "b"},
      {"ESC sequence", "\x1B[31mred", R + "[31mred", R + "[31mred"},
      {"DEL", "a\x7F", "a" + R, "a" + R},
      {"C1 control U+0085", "a\xC2\x85z", "a" + R + "z", "a" + R + "z"},
      {"C1 control U+009B (CSI)",
       "\xC2\x9B"
       "2J",
       R + "2J", R + "2J"},
      {"line feed and tab", "one\ntwo\tthree", "one" + R + "two" + R + "three", "one\ntwo\tthree"},
      {"carriage return", "a\r\nb\rc", "a" + R + R + "b" + R + "c", "a\nb" + R + "c"},
      {"empty", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clean_text(c.in), c.line) << c.what;
    EXPECT_EQ(clean_text(c.in, TextKind::kMessage), c.message) << c.what;
    EXPECT_TRUE(is_valid_utf8(clean_text(c.in))) << c.what;
    // Clean text stays as it is: the api layer may pass it through again.
    EXPECT_EQ(clean_text(c.line), c.line) << c.what;
  }
}

// The euro sign takes three bytes, so "a" plus euro needs 4 and a limit of 3 leaves only the "a".
// With the same limit of 4, "a" and one replacement mark fit, and a second mark would make 7.
TEST(CleanText, CutsOnACharacterBoundary) {
  const std::string euro = "\xE2\x82\xAC";
  const struct {
    std::string in;
    size_t max;
    std::string out;
  } cases[] = {
      {"abc", 2, "ab"},
      {"a" + euro, 3, "a"},  // the euro does not fit whole
      {"a" + euro, 4, "a" + euro},
      {"a\xF4\x90\x80\x80", 4, "a" + R},  // replacements count at their own size
      {std::string(300, 'x'), 255, std::string(255, 'x')},
  };
  for (const auto& c : cases) {
    const std::string got = clean_text(c.in, TextKind::kLine, c.max);
    EXPECT_EQ(got, c.out) << c.max;
    EXPECT_LE(got.size(), c.max);
    EXPECT_TRUE(is_valid_utf8(got));
  }
  // A long run of bad bytes grows threefold: still within the limit.
  const std::string flood = clean_text(std::string(255, '\xFF'), TextKind::kLine, 255);
  // 85 marks of three bytes fill the 255 exactly.
  EXPECT_EQ(flood.size(), 255u);
  EXPECT_TRUE(is_valid_utf8(flood));
}

TEST(IsValidUtf8, TellsWellFormedFromBroken) {
  EXPECT_TRUE(is_valid_utf8("Zo\xC3\xAB \xF4\x8F\xBF\xBF\n"));
  for (const std::string bad :
       {"\xF4\x90\x80\x80", "\xED\xA0\x80", "\xC0\xAF", "\x80", "\xE2\x82", "\xFF"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad.size();
    // Zero means that no whole, valid character starts here, which covers the empty string below
    // too.
    EXPECT_EQ(utf8_char_length(bad), 0u) << bad.size();
  }
  // Only the first character is measured; what follows it does not count.
  EXPECT_EQ(utf8_char_length("a\xC3\xAB"), 1u);
  EXPECT_EQ(utf8_char_length("\xC3\xAB!"), 2u);
  EXPECT_EQ(utf8_char_length("\xF4\x8F\xBF\xBF"), 4u);
  EXPECT_EQ(utf8_char_length(""), 0u);
}

}  // namespace
}  // namespace kalvane::proto
