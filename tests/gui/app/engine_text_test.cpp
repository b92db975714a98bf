// Text cut for the engine's fixed-size fields, at a character boundary.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/EngineText.h"

namespace {

struct TextCase {
  const char* name;
  std::string utf8;
  std::size_t max;
  std::string expected;
};
// Test names and messages show the case, not its bytes (which hold
// pointers and change on every build).
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class EngineTextCut : public testing::TestWithParam<TextCase> {};

TEST_P(EngineTextCut, ShortensAtACharacterBoundary) {
  const TextCase& c = GetParam();
  EXPECT_EQ(EngineText(wxString::FromUTF8(c.utf8), c.max), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EngineTextCut,
    testing::Values(TextCase{"fits", "2001", 255, "2001"},
                    TextCase{"exactly_full", std::string(255, 'a'), 255, std::string(255, 'a')},
                    TextCase{"one_too_long", std::string(256, 'a'), 255, std::string(255, 'a')},
                    // "ü" is two bytes: never keep half of it.
                    TextCase{"two_byte_character_at_the_edge", "ab\xc3\xbc", 3, "ab"},
                    TextCase{"three_byte_character_at_the_edge", "a\xe2\x82\xac", 3, "a"},
                    TextCase{"multibyte_fits", "a\xe2\x82\xac", 4, "a\xe2\x82\xac"},
                    TextCase{"empty", "", 255, ""}),
    [](const testing::TestParamInfo<TextCase>& instance) { return instance.param.name; });

TEST(EngineTextBuffer, CopyIsAlwaysTerminated) {
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  CopyEngineText(buf, "0123456789");
  EXPECT_STREQ(buf, "0123456");
}

}  // namespace
