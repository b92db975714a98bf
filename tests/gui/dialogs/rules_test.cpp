// The dialogs' rules that need no window: button states, codec choice,
// directory entries and account limits.
#include <gtest/gtest.h>

#include <vector>

#include "accounts/AccountLimits.h"
#include "dial/DialEntry.h"
#include "dialogs/ButtonState.h"
#include "directory/DirectoryEntries.h"
#include "directory/OneTouchShown.h"
#include "prefs/CodecRules.h"

namespace {

// Save, Apply, close label after a sequence of user actions.
struct ButtonCase {
  const char* steps;  // c: change, a: apply, s: save (Save applies after itself)
  ButtonState expected;
};

// Starts from the opened state and feeds each letter's transition the result of the one before.
// For "cs": all false, then all true after the change, then all false again after Saved and
// Applied. An empty string returns the opened state.
ButtonState After(const char* steps) {
  ButtonState s = ButtonState::Opened();
  for (const char* p = steps; *p; ++p) {
    if (*p == 'c') s = s.Changed();
    if (*p == 'a') s = s.Applied();
    if (*p == 's') s = s.Saved().Applied();
  }
  return s;
}

// Applied keeps the Save flag as it finds it: "ca" leaves Save on, while "a" alone leaves it off.
// Repeating a step has no further effect, as "caa" and "cca" show.
TEST(ButtonStateTest, FollowsThePagePattern) {
  const ButtonState unchanged{false, false, false};
  const ButtonState changed{true, true, true};
  const ButtonState applied{true, false, false};
  const ButtonCase cases[] = {
      {"", unchanged},    {"c", changed},     {"ca", applied},  {"cs", unchanged},
      {"cas", unchanged}, {"cac", changed},   {"csc", changed}, {"caa", applied},
      {"cca", applied},   {"casca", applied}, {"a", unchanged},
  };
  for (const auto& c : cases) EXPECT_EQ(After(c.steps), c.expected) << c.steps;
}

// The stored number must match one format exactly. 6 is 2 + 4, the GSM and uLaw bits together, and
// selects no radio button; neither do 0 and -1.
TEST(CodecRulesTest, RadioForStoredPreferred) {
  const struct {
    int preferred;
    std::optional<codecs::Index> radio;
  } cases[] = {{1024, codecs::iLBC}, {512, codecs::Speex}, {2, codecs::GSM},  {8, codecs::aLaw},
               {4, codecs::uLaw},    {0, std::nullopt},    {6, std::nullopt}, {-1, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(codecs::RadioFor(c.preferred), c.radio) << c.preferred;
}

// The flags are in the order iLBC, Speex, GSM, aLaw, uLaw, so the expected numbers do not rise or
// fall with position. The GSM row uses 99 as the current value because its result, 2, could
// otherwise be mistaken for the old value being kept.
TEST(CodecRulesTest, SelectedRadioDecidesPreferred) {
  using codecs::Flags;
  const struct {
    Flags selected;
    int current, expected;
  } cases[] = {
      {{false, true, false, false, false}, 2, 512},
      {{false, false, false, false, true}, 2, 4},
      {{false, false, false, true, false}, 2, 8},
      {{true, false, false, false, false}, 2, 1024},
      {{false, false, true, false, false}, 99, 2},
      {{false, false, false, false, false}, 99, 99},  // nothing selected: kept
  };
  for (const auto& c : cases)
    EXPECT_EQ(codecs::PreferredFrom(c.selected, c.current), c.expected) << c.expected;
}

// The result is the union of both sets: Speex preferred with only GSM allowed gives Speex and GSM.
// Codecs that were already allowed are never dropped.
TEST(CodecRulesTest, PreferredStaysAllowed) {
  using codecs::Flags;
  const Flags speexPreferred{false, true, false, false, false};
  const Flags none{};
  const Flags onlyGSM{false, false, true, false, false};
  EXPECT_EQ(codecs::AllowPreferred(speexPreferred, onlyGSM),
            (Flags{false, true, true, false, false}));
  EXPECT_EQ(codecs::AllowPreferred(speexPreferred, none), speexPreferred);
  // Nothing preferred: the allowed set is left alone, also when empty.
  EXPECT_EQ(codecs::AllowPreferred(none, none), none);
  EXPECT_EQ(codecs::AllowPreferred(onlyGSM, onlyGSM), onlyGSM);
}

// The column shows what follows the last slash, so a path ending in a slash gives an empty text
// and one without a slash is shown whole.
TEST(DirectoryEntriesTest, RingToneColumnShowsFileName) {
  const struct {
    const char* path;
    const char* shown;
  } cases[] = {{"/home/u/tones/bell.raw", "bell.raw"},
               {"bell.raw", "bell.raw"},
               {"", ""},
               {"dir/", ""},
               {"/a/b/c", "c"}};
  for (const auto& c : cases) EXPECT_EQ(RingToneColumn(c.path), c.shown) << c.path;
}

// The directory resolves a quoted One Touch extension like the main window's
// buttons; names that are no plain Phone Book name are never looked up.
TEST(DirectoryEntriesTest, QuotedExtensionNamesPhoneBookEntry) {
  // A leading quote marks a name, and the first and last characters are then taken off, whatever
  // the last one is: "Alice without its closing quote is looked up as Alic. Names left empty, or
  // containing path parts such as "..", give an empty result, and text with no leading quote is
  // dialled unchanged.
  const struct {
    const char* extension;
    const char* lookedUp;  // nullptr: no Phone Book lookup
    const char* dialled;
  } cases[] = {{"\"Alice\"", "Alice", "=Alice"},
               {"\"Bob Smith\"", "Bob Smith", "=Bob Smith"},
               {"\"Alice", "Alic", "=Alic"},
               {"\"\"", nullptr, ""},
               {"\"", nullptr, ""},
               {"\"..\"", nullptr, ""},
               {"\"../OT/1\"", nullptr, ""},
               {"123", nullptr, "123"},
               {"a\"b\"", nullptr, "a\"b\""},
               {"", nullptr, ""}};
  for (const auto& c : cases) {
    std::vector<wxString> asked;
    const wxString dialled = ResolveOneTouch(c.extension, [&asked](const wxString& name) {
      asked.push_back(name);
      return "=" + name;
    });
    EXPECT_EQ(dialled, c.dialled) << c.extension;
    // A null lookedUp expects an empty list, meaning the callback was not called at all, not
    // merely that its result was ignored.
    EXPECT_EQ(asked, c.lookedUp ? std::vector<wxString>{c.lookedUp} : std::vector<wxString>{})
        << c.extension;
  }
}

// Each limit is tested at the last length that fits and the first that does not: 245 and 246 for
// the name, 255 and 256 for host, user and password. One field is over the limit per row, so each
// check has to work by itself. The two-byte character gives 256 bytes at 128 repeats and 254 at
// 127.
TEST(AccountLimitsTest, RefusesWhatWouldNotFitTheEngineBuffers) {
  const wxString ok = "x";
  const struct {
    wxString name, host, user, password;
    bool refused;
  } cases[] = {
      {wxString('n', 245), wxString('h', 255), wxString('u', 255), wxString('p', 255), false},
      {wxString('n', 246), ok, ok, ok, true},
      {ok, wxString('h', 256), ok, ok, true},
      {ok, ok, wxString('u', 256), ok, true},
      {ok, ok, ok, wxString('p', 256), true},
      {wxString(), wxString(), wxString(), wxString(), false},
      // Counted in UTF-8 bytes, as the buffers hold them: 128 x 2 bytes.
      {ok, wxString(wxUniChar(0xE9), 128), ok, ok, true},
      {ok, wxString(wxUniChar(0xE9), 127), ok, ok, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AccountTooLong(c.name, c.host, c.user, c.password).IsEmpty(), !c.refused)
        << c.name.length() << " " << c.host.length();
}

}  // namespace

namespace {

// One Touch keys are kept from 0 and shown from 1; a key written by hand
// shows as it is, and every shown number leads back to its key.
TEST(OneTouchShown, CountsFromOneAndLeadsBackToTheKey) {
  const struct {
    const char* key;
    const char* shown;
  } cases[] = {{"0", "1"},     {"9", "10"},  {"10", "11"}, {"2147483647", "2147483648"},
               {"007", "007"}, {"-1", "-1"}, {"x", "x"},   {"+1", "+1"},
               {"", ""},       {" 3", " 3"}};
  for (const auto& c : cases) {
    const wxString key = wxString::FromUTF8(c.key);
    EXPECT_EQ(OneTouchShown(key), wxString::FromUTF8(c.shown)) << c.key;
    EXPECT_EQ(OneTouchKey(OneTouchShown(key)), key) << c.key;
  }
  EXPECT_EQ(OneTouchKey("0"), "0") << "no key is shown as 0";
}

}  // namespace
