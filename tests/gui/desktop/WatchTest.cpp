// What the desktop side makes of call-state events and registration
// replies, and what the tray shows for each status, as tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/CallWatch.h"
#include "desktop/RegistrationWatch.h"
#include "desktop/TrayIcon.h"
#include "tests/gui/calls/CallStates.h"
#include "tests/gui/desktop/CaseName.h"

namespace {

using namespace call_states;

struct Step {
  int call;
  int state;
  const char* context = "";
  bool refuse = false;  // refused before this step
};

struct WatchCase {
  const char* what;
  std::vector<Step> steps;
  std::vector<CallChange::Kind> kinds;  // one per step
};

void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.what; }

class CallWatchTable : public ::testing::TestWithParam<WatchCase> {};

TEST_P(CallWatchTable, Changes) {
  const WatchCase& c = GetParam();
  CallWatch watch(2);
  ASSERT_EQ(c.steps.size(), c.kinds.size());
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    if (s.refuse) watch.Refused(s.call);
    const CallChange change =
        watch.OnState(Make(s.call, s.state, IAXC_FORMAT_ULAW, "2001", "Front Desk", "", s.context));
    EXPECT_EQ(change.kind, c.kinds[i]) << c.what << " step " << i;
    if (change.kind != CallChange::None) {
      EXPECT_EQ(change.name, "Front Desk");
      EXPECT_EQ(change.number, "2001");
      EXPECT_EQ(change.intercom, std::string(s.context) == "intercom");
    }
  }
}

using K = CallChange::Kind;
INSTANTIATE_TEST_SUITE_P(
    Calls, CallWatchTable,
    ::testing::Values(WatchCase{"answered",
                                {{0, A | R}, {0, A | R}, {0, A | C | S}, {0, 0}},
                                {K::Ringing, K::None, K::Answered, K::Ended}},
                      WatchCase{"caller gives up", {{0, A | R}, {0, 0}}, {K::Ringing, K::Missed}},
                      WatchCase{
                          "refused here", {{1, A | R}, {1, 0, "", true}}, {K::Ringing, K::Ended}},
                      WatchCase{"outgoing ring-back is no incoming call",
                                {{0, A | O | R | S}, {0, A | O | C | S}, {0, 0}},
                                {K::None, K::None, K::Ended}},
                      WatchCase{"intercom", {{1, A | R, "intercom"}}, {K::Ringing}},
                      WatchCase{"free row stays quiet", {{0, 0}, {5, A | R}}, {K::None, K::None}},
                      WatchCase{"next call after a missed one rings again",
                                {{0, A | R}, {0, 0}, {0, A | R}},
                                {K::Ringing, K::Missed, K::Ringing}}),
    CaseName());

TEST(CallWatch, TellsWhatIsGoingOn) {
  CallWatch watch(2);
  EXPECT_FALSE(watch.AnyActive());
  watch.OnState(Make(1, A | R, 0, "1", "x"));
  EXPECT_TRUE(watch.AnyRinging());
  watch.OnState(Make(1, A | C | S, 0, "1", "x"));
  EXPECT_FALSE(watch.AnyRinging());
  EXPECT_TRUE(watch.AnyActive());
}

constexpr int ACK = IAXC_REGISTRATION_REPLY_ACK;
constexpr int REJ = IAXC_REGISTRATION_REPLY_REJ;
constexpr int TMO = IAXC_REGISTRATION_REPLY_TIMEOUT;

struct RegCase {
  const char* what;
  std::vector<std::pair<int, int>> replies;  // (id, reply)
  std::vector<const char*> told;             // part of the text, "" for none
  RegState overall;
};

void PrintTo(const RegCase& c, std::ostream* os) { *os << c.what; }

class RegistrationTable : public ::testing::TestWithParam<RegCase> {};

TEST_P(RegistrationTable, ToldOnce) {
  const RegCase& c = GetParam();
  RegistrationWatch watch;
  for (size_t i = 0; i < c.replies.size(); ++i) {
    const wxString text = watch.OnReply(c.replies[i].first, c.replies[i].second);
    if (*c.told[i])
      EXPECT_TRUE(text.Contains(c.told[i])) << c.what << " " << i << ": " << text;
    else
      EXPECT_TRUE(text.empty()) << c.what << " " << i << ": " << text;
  }
  EXPECT_EQ(c.overall, watch.Overall()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, RegistrationTable,
    ::testing::Values(
        RegCase{"registered", {{1, ACK}, {1, ACK}}, {"", ""}, RegState::Registered},
        RegCase{"rejected on every retry",
                {{1, REJ}, {1, REJ}, {1, REJ}},
                {"rejected", "", ""},
                RegState::Failed},
        RegCase{"no answer", {{1, TMO}, {1, TMO}}, {"does not answer", ""}, RegState::Failed},
        RegCase{"lost, then back, then lost again",
                {{1, ACK}, {1, TMO}, {1, TMO}, {1, ACK}, {1, TMO}},
                {"", "lost", "", "", "lost"},
                RegState::Failed},
        RegCase{"one of two accounts fails",
                {{1, ACK}, {2, REJ}},
                {"", "rejected"},
                RegState::Registered},
        RegCase{"nothing yet", {}, {}, RegState::None}),
    CaseName());

struct LookCase {
  const char* what;
  TrayStatus status;
  const char* icon;
  const char* text;
  bool attention;
};

void PrintTo(const LookCase& c, std::ostream* os) { *os << c.what; }

class TrayLookTable : public ::testing::TestWithParam<LookCase> {};

TEST_P(TrayLookTable, IconTextAndAttention) {
  const LookCase& c = GetParam();
  const TrayLook look = LookFor(c.status);
  EXPECT_EQ(look.icon, c.icon) << c.what;
  EXPECT_EQ(look.text, c.text) << c.what;
  EXPECT_EQ(look.attention, c.attention) << c.what;
}

TrayStatus With(bool registered, bool failed, bool inCall, bool ringing, bool dnd, int missed) {
  TrayStatus s;
  s.registered = registered;
  s.failed = failed;
  s.inCall = inCall;
  s.ringing = ringing;
  s.dnd = dnd;
  s.missed = missed;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Status, TrayLookTable,
    ::testing::Values(LookCase{"offline", With(false, false, false, false, false, 0),
                               "user-offline", "Kalvane: not registered", false},
                      LookCase{"registered", With(true, false, false, false, false, 0),
                               "user-available", "Kalvane: registered", false},
                      LookCase{"failed", With(false, true, false, false, false, 0), "network-error",
                               "Kalvane: registration failed", false},
                      LookCase{"in call", With(true, false, true, false, false, 0), "call-start",
                               "Kalvane: in a call", false},
                      LookCase{"ringing", With(true, false, true, true, false, 0), "call-start",
                               "Kalvane: incoming call", true},
                      LookCase{"dnd", With(true, false, false, false, true, 0), "user-busy",
                               "Kalvane: registered, do not disturb", false},
                      LookCase{"missed", With(true, false, false, false, false, 3),
                               "user-available", "Kalvane: registered, 3 missed calls", true},
                      LookCase{"one missed", With(true, false, false, false, false, 1),
                               "user-available", "Kalvane: registered, 1 missed call", true}),
    CaseName());

}  // namespace
