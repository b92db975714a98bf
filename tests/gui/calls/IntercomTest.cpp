// Guessing the intercom code: wrong codes are limited per source and in
// all, the right code is refused during the back-off, the user is told
// once; Do Not Disturb holds for intercom calls unless allowed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/Tones.h"
#include "calls/CallList.h"
#include "calls/IntercomGuard.h"
#include "desktop/DesktopSide.h"
#include "gui/harness.h"
#include "history/CallLog.h"
#include "tests/gui/calls/CallStates.h"

namespace {

using namespace call_states;
using Guard = calls::IntercomGuard;
using Verdict = Guard::Verdict;

struct Attempt {
  int64_t atMs;
  const char* source;
  bool right;
  Verdict verdict;
  int64_t lockOutMs;  // of a lock-out this attempt starts, else 0
};

TEST(IntercomGuard, ThreeWrongCodesLockASourceOutWithAGrowingBackOff) {
  const Attempt run[] = {
      {0, "666", false, Verdict::kWrongCode, 0},
      {100, "666", false, Verdict::kWrongCode, 0},
      {200, "666", false, Verdict::kWrongCode, 30000},  // the third starts the back-off
      {300, "666", true, Verdict::kLockedOut, 0},       // the right code is refused too
      {400, "777", true, Verdict::kAnswer, 0},          // another source is not held
      {30199, "666", true, Verdict::kLockedOut, 0},
      {30200, "666", false, Verdict::kWrongCode, 0},  // the back-off is over
      {30300, "666", false, Verdict::kWrongCode, 0},
      {30400, "666", false, Verdict::kWrongCode, 60000},  // doubled
      {90399, "666", true, Verdict::kLockedOut, 0},
      {90400, "666", true, Verdict::kAnswer, 0},
  };
  Guard guard;
  for (const Attempt& a : run) {
    const Guard::Result r = guard.Check(a.source, a.right, a.atMs);
    EXPECT_EQ(r.verdict, a.verdict) << "at " << a.atMs;
    EXPECT_EQ(r.lockOutMs, a.lockOutMs) << "at " << a.atMs;
    EXPECT_FALSE(r.everySource);
  }
}

TEST(IntercomGuard, AGuesserChangingItsCallerIdMeetsTheOverallLimit) {
  Guard guard;
  int lockOuts = 0;
  for (int i = 0; i < Guard::kTriesOverall; ++i) {
    const Guard::Result r = guard.Check("caller" + std::to_string(i), false, i * 10);
    if (r.lockOutMs > 0) {
      ++lockOuts;
      EXPECT_TRUE(r.everySource);
    }
  }
  EXPECT_EQ(lockOuts, 1);
  EXPECT_EQ(guard.Check("the owner", true, 1000).verdict, Verdict::kLockedOut);
  EXPECT_EQ(guard.Check("the owner", true, 31000).verdict, Verdict::kAnswer);
}

TEST(IntercomGuard, WrongCodesSpreadOverTimeDoNotAddUpOverall) {
  Guard guard;
  for (int i = 0; i < 3 * Guard::kTriesOverall; ++i) {
    // Two from each source, a minute's window apart in all.
    const Guard::Result r = guard.Check("s" + std::to_string(i / 2), false, i * 7000);
    EXPECT_EQ(r.lockOutMs, 0) << i;
  }
}

// The call list and the desktop side, driven as the engine's events reach
// the window.
class IntercomWindow : public testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    calls::ResetIntercomGuardForTests();
    calls::SetIntercomClockForTests([this] { return nowMs; });
    Tones().intercom.Init(440, 960, 6000, 6000, 1);
    Tones().ringTone.Init(880, 960, 16000, 48000, 10);
  }
  void TearDown() override {
    calls::SetIntercomClockForTests(nullptr);
    harness::CloseFrame();
  }
  void Start(const std::string& prefs) {
    harness::WriteSettingsFile("[Prefs]\nIntercomPass=4050\nNotifications=0\n" + prefs);
    frame = harness::BuildFrame();
    frame->timer.reset();
  }
  void Event(int callNo, int state, const char* source, const char* code) {
    iaxc_event e{};
    e.type = IAXC_EVENT_STATE;
    e.ev.call = Make(callNo, state, 0, source, "Door", code, "intercom");
    frame->HandleIAXEvent(&e);
  }
  enum Outcome { kAnswered, kSilent, kRefused };
  // One intercom call that rings and is gone again.
  Outcome Try(const char* source, const char* code) {
    fake::clear();
    Event(0, A | R, source, code);
    Event(0, A | R | S, source, code);  // reported ringing again: checked once
    AwaitAnswerAfterTone();
    Outcome outcome = kSilent;
    if (!fake::calls("iaxc_select_call").empty()) outcome = kAnswered;
    if (!fake::calls("iaxc_reject_call_number").empty()) outcome = kRefused;
    EXPECT_EQ(
        fake::calls("iaxc_select_call").size() + fake::calls("iaxc_reject_call_number").size(),
        outcome == kSilent ? 0u : 1u);
    EXPECT_EQ(!fake::calls("iaxc_play_sound").empty(), outcome == kAnswered)
        << "the tone comes before the answer, and only then";
    if (outcome == kAnswered) Event(0, A | C | S, source, code);  // the engine answers it
    Event(0, 0, "", "");
    return outcome;
  }
  wxString Status() const { return frame->GetStatusBar()->GetStatusText(0); }
  // The tone sounds at once, the answer follows when the pause is over.
  static void AwaitAnswerAfterTone() {
    if (!fake::calls("iaxc_play_sound").empty())
      harness::PumpUntil([] { return !fake::calls("iaxc_select_call").empty(); }, 5000);
  }

  int64_t nowMs = 1000000;
  MyFrame* frame = nullptr;
};

TEST_F(IntercomWindow, TheGuessingRun) {
  Start("");
  // A wrong code rings on silently, as before; the user may still take it.
  EXPECT_EQ(Try("666", "1000"), kSilent);
  EXPECT_EQ(Try("666", "1001"), kSilent);
  EXPECT_EQ(Status(), "") << "no notice before the limit";
  EXPECT_EQ(Try("666", "1002"), kSilent);
  EXPECT_TRUE(Status().Contains("666")) << Status();
  EXPECT_TRUE(Status().Contains("30 s")) << Status();
  frame->SetStatusText("", 0);
  nowMs += 5000;
  EXPECT_EQ(Try("666", "4050"), kRefused) << "the right code from the guesser is refused";
  EXPECT_EQ(Try("666", "1003"), kRefused);
  EXPECT_EQ(Status(), "") << "one notice, not one per guess";
  EXPECT_FALSE(frame->speakerMode) << "the microphone never opened for the guesser";
  EXPECT_EQ(Try("777", "4050"), kAnswered) << "the owner's other phone still opens the intercom";
  nowMs += 30000;
  EXPECT_EQ(Try("666", "4050"), kAnswered) << "after the back-off";
  // Refused guesses are no missed calls, which would notify for each.
  EXPECT_EQ(history::Current().UnseenMissed(), 0);
}

struct DndCase {
  const char* what;
  const char* prefs;
  bool answered;
};
// Test names and messages show the case, not its bytes (which hold
// pointers and change on every build).
void PrintTo(const DndCase& c, std::ostream* os) { *os << c.what; }

class IntercomDnd : public IntercomWindow, public testing::WithParamInterface<DndCase> {};

TEST_P(IntercomDnd, DoNotDisturbHoldsUnlessAllowed) {
  Start(GetParam().prefs);
  frame->desktop->SetDnd(true);
  fake::clear();
  Event(0, A | R, "777", "4050");
  AwaitAnswerAfterTone();
  EXPECT_EQ(!fake::calls("iaxc_select_call").empty(), GetParam().answered) << GetParam().what;
  using Args = std::vector<std::vector<std::string>>;
  const Args refusedAsBusy = {{"0", "1"}};
  EXPECT_EQ(harness::ArgsOf("iaxc_reject_call_number"),
            GetParam().answered ? Args{} : refusedAsBusy)
      << GetParam().what;
  Event(0, 0, "", "");
}

INSTANTIATE_TEST_SUITE_P(Settings, IntercomDnd,
                         testing::Values(DndCase{"default", "", false},
                                         DndCase{"allowed", "IntercomInDnd=1\n", true},
                                         DndCase{"not allowed", "IntercomInDnd=0\n", false}),
                         [](const testing::TestParamInfo<DndCase>& instance) {
                           return std::string(instance.param.answered ? "Answered" : "Refused") +
                                  std::to_string(instance.index);
                         });

}  // namespace
