// What the call appearances make of call-state events for the desktop side,
// registration replies, and what the tray shows for each status, as tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calls/Appearances.h"
#include "desktop/RegistrationWatch.h"
#include "desktop/TrayIcon.h"
#include "tests/gui/calls/CallStates.h"
#include "tests/gui/desktop/CaseName.h"

namespace {

using namespace call_states;

// One call-state event. The defaults let a table row give just the call and its state.
struct Step {
  int call;
  int state;
  const char* context = "";
  bool refuse = false;  // refused here before this step
};

// What the desktop side hears of one step: ringing, answered, ended or
// missed (an end that the notifier reports as a missed call).
enum class Heard { kNone, kRinging, kAnswered, kEnded, kMissed };

// A sequence of events on one tracker and what must be heard after each; both lists have the same
// length, which the test asserts first.
struct WatchCase {
  const char* what;
  std::vector<Step> steps;
  std::vector<Heard> heard;  // one per step
};

void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.what; }

// Reduces the tracker's updates to one word. None is a valid answer; more than one fails the test,
// but the first is still used. An end counts as missed or ended by what the call says of itself.
Heard HeardOf(const std::vector<calls::CallUpdate>& updates) {
  if (updates.empty()) return Heard::kNone;
  EXPECT_EQ(updates.size(), 1u) << "one change per step in these cases";
  const calls::CallUpdate& u = updates.front();
  switch (u.kind) {
    case calls::CallUpdate::kRinging:
      return Heard::kRinging;
    case calls::CallUpdate::kAnswered:
      return Heard::kAnswered;
    case calls::CallUpdate::kEnded:
      return u.call.Missed() ? Heard::kMissed : Heard::kEnded;
  }
  // Reached only by a kind outside the three above.
  return Heard::kNone;
}

class AppearanceTable : public ::testing::TestWithParam<WatchCase> {};

TEST_P(AppearanceTable, Changes) {
  const WatchCase& c = GetParam();
  // One tracker for the whole case, since what a step means depends on the steps before it: a
  // second A | R on the same call is silent, the first one rings.
  calls::AppearanceTracker tracker;
  ASSERT_EQ(c.steps.size(), c.heard.size());
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    // Must come before the state that ends the call. With it, a ringing call that goes to 0 is
    // heard as ended; without it, the same two states make a missed call.
    if (s.refuse) tracker.NoteLocalEnd(s.call);
    // Both times grow with the step, so no event is older than the one before: step 2 gets 1002
    // and 2000.
    const auto updates =
        tracker.OnState(calls::FromEngine(Make(s.call, s.state, IAXC_FORMAT_ULAW, "2001",
                                               "Front Desk", "", s.context)),
                        1000 + static_cast<int64_t>(i), 1000 * static_cast<int64_t>(i));
    EXPECT_EQ(HeardOf(updates), c.heard[i]) << c.what << " step " << i;
    // The update must name the same caller at each change, the end included.
    for (const calls::CallUpdate& u : updates) {
      EXPECT_EQ(u.call.callNo, s.call);
      EXPECT_EQ(wxString::FromUTF8(u.call.remoteName), "Front Desk");
      EXPECT_EQ(wxString::FromUTF8(u.call.remote), "2001");
      // Intercom is compared only when the call starts ringing; later updates are not held to it.
      if (u.kind == calls::CallUpdate::kRinging) {
        EXPECT_EQ(u.call.intercom, std::string(s.context) == "intercom");
      }
    }
  }
}

using H = Heard;
// Read each row as pairs: the n-th state gives the n-th word. A state of 0 on a free call, and a
// call number of -1, must both stay silent.
INSTANTIATE_TEST_SUITE_P(
    Calls, AppearanceTable,
    ::testing::Values(
        WatchCase{"answered",
                  {{0, A | R}, {0, A | R}, {0, A | C | S}, {0, 0}},
                  {H::kRinging, H::kNone, H::kAnswered, H::kEnded}},
        WatchCase{"caller gives up", {{0, A | R}, {0, 0}}, {H::kRinging, H::kMissed}},
        WatchCase{"refused here", {{1, A | R}, {1, 0, "", true}}, {H::kRinging, H::kEnded}},
        WatchCase{"outgoing ring-back is no incoming call",
                  {{0, A | O | R | S}, {0, A | O | C | S}, {0, 0}},
                  {H::kNone, H::kNone, H::kEnded}},
        WatchCase{"intercom", {{1, A | R, "intercom"}}, {H::kRinging}},
        WatchCase{"free rows stay quiet", {{0, 0}, {-1, A | R}}, {H::kNone, H::kNone}},
        WatchCase{"next call after a missed one rings again",
                  {{0, A | R}, {0, 0}, {0, A | R}},
                  {H::kRinging, H::kMissed, H::kRinging}}),
    CaseName());

TEST(AppearanceTracker, TellsWhatIsGoingOn) {
  calls::AppearanceTracker tracker;
  // Feeds one state at time 0 and hands back the updates, since this test is about the tracker's
  // answers between events, not about times.
  auto feed = [&](int call, int state) {
    return tracker.OnState(calls::FromEngine(Make(call, state, 0, "1", "x")), 0, 0);
  };
  EXPECT_FALSE(tracker.AnyActive());
  feed(1, A | R);
  EXPECT_TRUE(tracker.AnyRinging());
  EXPECT_FALSE(tracker.Talking(1)) << "ringing: digits are no DTMF yet";
  feed(1, A | C | S);
  EXPECT_FALSE(tracker.AnyRinging());
  EXPECT_TRUE(tracker.AnyActive());
  EXPECT_TRUE(tracker.Talking(1));
  EXPECT_FALSE(tracker.Talking(0));
  // A call of the other direction on the same appearance ends the first.
  const auto updates = feed(1, A | O);
  // One update only: the end of the first call. The new outgoing call isn't told, and the update
  // describes the old call, incoming and answered, although the event was about the new one.
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].kind, calls::CallUpdate::kEnded);
  EXPECT_FALSE(updates[0].call.outgoing);
  EXPECT_TRUE(updates[0].call.answered);
  EXPECT_FALSE(tracker.Talking(1)) << "the new call is not complete yet";
  feed(1, 0);
  EXPECT_FALSE(tracker.AnyActive());
}

constexpr int ACK = IAXC_REGISTRATION_REPLY_ACK;
constexpr int REJ = IAXC_REGISTRATION_REPLY_REJ;
constexpr int TMO = IAXC_REGISTRATION_REPLY_TIMEOUT;

// Replies in order, the text each must give, and the state after the last. The test reads told at
// each reply's index, so it needs an entry for each reply.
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
    // An empty string has the terminating zero as its first character: such a reply must give no
    // text. Otherwise the text need only contain the given part.
    if (*c.told[i])
      EXPECT_TRUE(text.Contains(c.told[i])) << c.what << " " << i << ": " << text;
    else
      EXPECT_TRUE(text.empty()) << c.what << " " << i << ": " << text;
  }
  // Judged over all accounts: with id 1 registered and id 2 rejected, the whole still counts as
  // registered.
  EXPECT_EQ(c.overall, watch.Overall()) << c.what;
}

// A failure is told when it begins, not on each retry, and a success is never told but lets the
// next failure be told again: ACK, TMO, TMO, ACK, TMO gives "lost" at the second and fifth reply.
// A timeout reads "lost" after a registration and "does not answer" without one.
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

// A tray status with the icon name, tooltip text and attention flag that LookFor must derive from
// it.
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

// Builds a status from its fields. The five flags have the same type, so the compiler won't notice
// two of them swapped: keep to the order of the parameters.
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

// The rows also fix what wins when several things hold: ringing during a call gives the text for
// the incoming call and asks for attention, while both share one icon. Missed calls keep the
// registered icon, ask for attention and are counted in the text, with "call" for 1 and "calls"
// for 3.
INSTANTIATE_TEST_SUITE_P(
    Status, TrayLookTable,
    ::testing::Values(LookCase{"offline", With(false, false, false, false, false, 0),
                               "user-offline", "Kalvane: not registered", false},
                      LookCase{"registered", With(true, false, false, false, false, 0), "kalvane",
                               "Kalvane: registered", false},
                      LookCase{"failed", With(false, true, false, false, false, 0), "network-error",
                               "Kalvane: registration failed", false},
                      LookCase{"in call", With(true, false, true, false, false, 0), "call-start",
                               "Kalvane: in a call", false},
                      LookCase{"ringing", With(true, false, true, true, false, 0), "call-start",
                               "Kalvane: incoming call", true},
                      LookCase{"dnd", With(true, false, false, false, true, 0), "user-busy",
                               "Kalvane: registered, do not disturb", false},
                      LookCase{"missed", With(true, false, false, false, false, 3), "kalvane",
                               "Kalvane: registered, 3 missed calls", true},
                      LookCase{"one missed", With(true, false, false, false, false, 1), "kalvane",
                               "Kalvane: registered, 1 missed call", true}),
    CaseName());

}  // namespace
