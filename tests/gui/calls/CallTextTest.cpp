/*
 * Checks the texts and decisions drawn from a call's fields: the codec name, the remote cell,
 * whether a caller may be stored, and whether a call counts as an intercom answer. Most tests walk
 * a table of inputs and expected results, building an engine call event in memory where the
 * function needs one. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "calls/CallText.h"
#include "tests/gui/calls/CallStates.h"

namespace {

using namespace call_states;

// Local and context default to empty because only the intercom table depends on them.
iaxc_ev_call_state Event(int callNo, int state, int format, const char* remote,
                         const char* remoteName, const char* local = "", const char* context = "") {
  return Make(callNo, state, format, remote, remoteName, local, context);
}

TEST(GetCodecName, EveryFormatBitAndOthers) {
  // The lookup matches the whole value, not single bits: 0x006 is GSM and u-law together and gives
  // no name, and -1, with all bits set, gives none either.
  const std::pair<int, const char*> cases[] = {{0x001, "G.723.1"},
                                               {0x002, "GSM"},
                                               {0x004, "u-law"},
                                               {0x008, "a-law"},
                                               {0x010, "G726"},
                                               {0x020, "ADPCM"},
                                               {0x040, "SLINEAR"},
                                               {0x080, "LPC10"},
                                               {0x100, "G.729a"},
                                               {0x200, "Speex"},
                                               {0x400, "iLBC"},
                                               {0x1000, "G.722"},
                                               {0x20000000, "Speex WB"},
                                               {0x40000000, "Opus"},
                                               {0, ""},
                                               {0x006, ""},
                                               {0x800, ""},
                                               {0x8000, ""},
                                               {-1, ""}};
  for (const auto& [format, name] : cases)
    EXPECT_EQ(GetCodecName(format), wxString(name)) << format;
}

struct RemoteCase {
  // State flags joined with |, so one row can be outgoing, complete and encrypted at once.
  int state;
  int format;
  const char* remote;
  const char* remoteName;
  const char* expected;
};

// Test names and messages show the case, not its bytes (which hold
// pointers and change on every build).
void PrintTo(const RemoteCase& c, std::ostream* os) {
  *os << "state " << c.state << ", format " << c.format << ", "
      << testing::PrintToString(std::string(c.remote)) << ", "
      << testing::PrintToString(std::string(c.remoteName));
}

class RemoteTextTable : public ::testing::TestWithParam<RemoteCase> {};

TEST_P(RemoteTextTable, ShowsHostOrNameNumberAndCodec) {
  const RemoteCase& c = GetParam();
  // The row's strings go in as the engine's remote and remote name fields; the call number plays
  // no part in the cases.
  const wxString text = RemoteText(Event(0, c.state, c.format, c.remote, c.remoteName));
  EXPECT_EQ(text, wxString::FromUTF8(c.expected));
  // Kept apart from the exact comparison so that a leak is named as such in the output. The row
  // with s3/cret relies on the comparison above.
  EXPECT_FALSE(text.Contains("s3cret")) << "a password leaked: " << text;
}

// For an outgoing call the name is cut after its last "@" and before the next "/":
// alice:s3cret@pbx/2001 shows pbx, and the number comes from the remote field.
INSTANTIATE_TEST_SUITE_P(
    Calls, RemoteTextTable,
    ::testing::Values(
        RemoteCase{A | R, IAXC_FORMAT_GSM, "2001", "Front Desk", "Front Desk <2001> [GSM]"},
        RemoteCase{A | O | C, IAXC_FORMAT_ULAW, "2001", "alice:s3cret@pbx/2001",
                   "pbx <2001> [u-law]"},
        RemoteCase{A | O | R, 0, "2001", "alice:s3cret@pbx/2001", "pbx <2001>"},
        RemoteCase{A | O | C, IAXC_FORMAT_OPUS, "2001", "pbx/2001", "pbx <2001> [Opus]"},
        RemoteCase{A | C, IAXC_FORMAT_G722, "2002", "Lab", "Lab <2002> [G.722]"},
        // empty remote field: no angle brackets; unknown format: no codec
        RemoteCase{A | R, 0x800, "", "unknown", "unknown"},
        RemoteCase{A | O, 0, "", ":@host/", "host"},
        // a password with "/" or "@": neither cell part may show any of it
        RemoteCase{A | O, 0, "cret@pbx/2001", "alice:s3/cret@pbx/2001", "pbx <pbx/2001>"},
        RemoteCase{A | O, IAXC_FORMAT_GSM, "x@s3cret@pbx/7", "u:a/x@s3cret@pbx/7",
                   "pbx <pbx/7> [GSM]"},
        // an incoming caller's name keeps what follows its last "@", before "/"
        RemoteCase{A | R, 0, "55", "Ann@Sales/West", "Sales <55>"},
        // an encrypted call: the word after the codec (the lock is an image)
        RemoteCase{A | O | C | IAXC_CALL_STATE_ENCRYPTED, IAXC_FORMAT_ULAW, "2001",
                   "alice:s3cret@pbx/2001", "pbx <2001> [u-law] encrypted"},
        RemoteCase{A | R | IAXC_CALL_STATE_ENCRYPTED, 0, "55", "Ann", "Ann <55> encrypted"}));

TEST(MayLearnCaller, GuardsTheSettingsGroups) {
  // A learned name becomes part of a settings group's path, so slashes, dot names and control
  // characters are refused. The name with "]" and a line break would otherwise close its group
  // header and begin an Accounts group.
  const std::pair<const char*, bool> cases[] = {
      {"Front Desk", true},   {"unknown", true}, {"", false},
      {".", false},           {"..", false},     {"/", false},
      {"../Accounts", false}, {"a/b", false},    {"x]\n[Accounts/evil", false},
      {"tab\there", false}};
  for (const auto& [name, learn] : cases) EXPECT_EQ(MayLearnCaller(name, false), learn) << name;
  // True as the second argument is enough to refuse a plain name.
  EXPECT_FALSE(MayLearnCaller("john", true)) << "a case-only variant of John";
}

TEST(IsIntercomAnswer, ContextAndPasswordMustMatchExactly) {
  struct Case {
    const char* local;
    const char* context;
    // An empty password matches nothing, not even an empty local field, as the third row shows.
    const char* pass;
    bool answer;
  } cases[] = {{"letmein", "intercom", "letmein", true},
               {"letmein", "intercom", "", false},
               {"", "intercom", "", false},
               {"LETMEIN", "intercom", "letmein", false},
               {"letmein", "Intercom", "letmein", false},
               {"letmein", "default", "letmein", false},
               {"letmein2", "intercom", "letmein", false}};
  // State, number and name are the same for each row, so the three strings alone decide the
  // answer.
  for (const Case& c : cases)
    EXPECT_EQ(IsIntercomAnswer(Event(0, A | R, 0, "1", "n", c.local, c.context), c.pass), c.answer)
        << c.local << " / " << c.context << " / " << c.pass;
}

TEST(CallField, UnterminatedFieldStaysInBounds) {
  iaxc_ev_call_state e{};
  // Fills the field to its last byte, leaving no terminating null.
  std::memset(e.remote, 'x', sizeof e.remote);
  // The length must come from the array's size; reading on to a null would run into the members
  // that follow.
  EXPECT_EQ(CallField(e.remote).length(), 256u);
}

}  // namespace
