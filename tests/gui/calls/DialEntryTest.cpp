#include <gtest/gtest.h>

#include <map>

#include "dial/DialEntry.h"

namespace {

// An unknown name gives an empty string, so the caller cannot tell a missing entry from an empty
// one. The map is static, so the returned lambda can still use it after Book has returned.
PhoneBookLookup Book() {
  static const std::map<wxString, wxString> entries = {
      {"Front Desk", "2001"}, {"Empty", ""}, {"Quoted", "\"Front Desk\""}};
  return [](const wxString& name) {
    auto it = entries.find(name);
    return it == entries.end() ? wxString() : it->second;
  };
}

struct ResolveCase {
  const char* text;
  const char* oneTouch;  // what a One Touch entry of that Extension dials
  const char* dialBox;   // what the Extension box with that text dials
};

// Test names and messages show the case, not its bytes (which hold
// pointers and change on every build).
void PrintTo(const ResolveCase& c, std::ostream* os) {
  *os << testing::PrintToString(std::string(c.text));
}

class Resolution : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(Resolution, OneTouchAndExtensionBox) {
  const ResolveCase& c = GetParam();
  EXPECT_EQ(ResolveOneTouch(c.text, Book()), wxString(c.oneTouch)) << c.text;
  EXPECT_EQ(ResolveDialEntry(c.text, Book()), wxString(c.dialBox)) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Resolution,
    ::testing::Values(ResolveCase{"", "", ""}, ResolveCase{"2001", "2001", "2001"},
                      ResolveCase{"\"Front Desk\"", "2001", "\"Front Desk\""},
                      ResolveCase{"Front Desk", "Front Desk", "2001"},
                      // a missing or empty Phone Book entry: One Touch dials nothing,
                      // the box dials the text itself
                      ResolveCase{"\"Nobody\"", "", "\"Nobody\""},
                      ResolveCase{"\"Empty\"", "", "\"Empty\""},
                      ResolveCase{"Empty", "Empty", "Empty"}, ResolveCase{"\"", "", "\""},
                      ResolveCase{"\"\"", "", "\"\""},
                      // quoted names are not resolved twice
                      ResolveCase{"\"Quoted\"", "\"Front Desk\"", "\"Quoted\""},
                      // names that would reach other groups are not looked up
                      ResolveCase{"\"../OT/1\"", "", "\"../OT/1\""},
                      ResolveCase{"work/2001", "work/2001", "work/2001"}));

TEST(PlainEntryName, RefusesNamesThatReachOtherGroups) {
  // A slash anywhere refuses the name, even at the end as in "x/". Dots matter only when "." or
  // ".." is the whole name, so "..." and ".hidden" pass.
  for (const char* bad : {"", ".", "..", "/", "a/b", "../Accounts/x", "x/"})
    EXPECT_FALSE(IsPlainEntryName(bad)) << bad;
  for (const char* good : {"John", "...", ".hidden", "Front Desk", "unknown", "a.b"})
    EXPECT_TRUE(IsPlainEntryName(good)) << good;
}

TEST(KeypadDigit, FromTheButtonName) {
  // The value 0 means "no keypad button" and differs from the character '0' that "KP0" gives.
  // Exactly one key must follow the prefix: "KP10" gives 0, not '1'.
  const std::pair<const char*, char> cases[] = {
      {"KP0", '0'}, {"KP5", '5'}, {"KP9", '9'}, {"KPSTAR", '*'}, {"KPPOUND", '#'},
      {"KP", 0},    {"KP10", 0},  {"KPX", 0},   {"5", 0},        {"Dial", 0}};
  for (const auto& [name, digit] : cases) EXPECT_EQ(KeypadDigit(name), digit) << name;
}

TEST(OneTouchNumber, FromTheButtonName) {
  // Valid names are 0 to 11 in plain decimal, and -1 means none. A lenient number parser would not
  // do, since "05", "+1" and "1a" must all give -1.
  const std::pair<const char*, int> cases[] = {{"0", 0},    {"7", 7},   {"10", 10}, {"11", 11},
                                               {"12", -1},  {"05", -1}, {"", -1},   {"-1", -1},
                                               {"KP1", -1}, {"1a", -1}, {"+1", -1}};
  for (const auto& [name, n] : cases) EXPECT_EQ(OneTouchNumber(name), n) << name;
}

}  // namespace
