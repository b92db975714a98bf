// The State text of every row through sequences of events: each event
// changes its own row only, held and active calls keep their running time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calls/RowState.h"
#include "tests/gui/calls/CallStates.h"

namespace {

using namespace call_states;
using calls::EndTone;
using calls::RowPhase;
using calls::RowStates;

// These are joined by bitwise or with the flags from CallStates.h. A step spells out the call's
// whole state, not the change since the last event, so taking our hold off means sending the same
// state again without H.
constexpr int H = IAXC_CALL_STATE_HELD;
constexpr int P = IAXC_CALL_STATE_HELD_BY_PEER;
constexpr int K = IAXC_CALL_STATE_CONFERENCE;

// One step: a state event, a transfer asked or a failure described.
struct Step {
  // The kind picks the RowStates method a step is sent to, and with it the fields that are read.
  enum Kind { kState, kTransfer, kFailure } kind;
  int call;
  int state;  // kState
  // Only a state event hands its time to RowStates. Steps run in the order they are listed, so
  // keep the times rising to match.
  int64_t atMs;
  const char* word;    // kFailure
  const char* reason;  // kFailure
};

// These builders keep the case table short. Fields that a kind does not use are filled with 0 or
// an empty string, so no step carries a null pointer.
Step Ev(int call, int state, int64_t atMs) { return {Step::kState, call, state, atMs, "", ""}; }
Step Transfer(int call, int64_t atMs) { return {Step::kTransfer, call, 0, atMs, "", ""}; }
Step Fail(int call, const char* word, const char* reason, int64_t atMs) {
  return {Step::kFailure, call, 0, atMs, word, reason};
}

// A whole scenario and what the rows must say at one later moment. The texts need exactly three
// entries, because the test indexes them by row without checking the size.
struct SequenceCase {
  const char* what;
  std::vector<Step> steps;
  int64_t readAtMs;
  std::vector<const char*> texts;  // rows 0..2
  bool timed;                      // the list's timer must tick
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SequenceCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.what; }

class RowSequences : public ::testing::TestWithParam<SequenceCase> {};

// Replays the steps into three fresh rows, then reads all of them at readAtMs. The untouched rows
// are compared too, so an event that leaks into a neighbour fails the case even when its own row
// is right.
TEST_P(RowSequences, EachRowSaysWhatItsCallDoes) {
  const SequenceCase& c = GetParam();
  RowStates rows(3);
  for (const Step& s : c.steps) {
    switch (s.kind) {
      case Step::kState:
        rows.OnState(s.call, s.state, s.atMs);
        break;
      case Step::kTransfer:
        rows.OnTransfer(s.call);
        break;
      case Step::kFailure:
        // No tone is asked for here, as these cases look only at texts. The tone has a test of its
        // own below.
        rows.OnFailure(s.call, s.word, s.reason, EndTone::kNone);
        break;
    }
  }
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(rows.Text(row, c.readAtMs), wxString(c.texts[static_cast<size_t>(row)]))
        << "row " << row;
  // The timer is needed as soon as one row shows a running time. Ringing, transferring, ended and
  // failed rows have fixed texts and do not ask for it.
  EXPECT_EQ(rows.AnyTimed(), c.timed);
}

// The running time counts from the answer, and a hold does not restart it. A call answered at 2000
// and read at 65000 has run 63 s, "active 1:03"; one answered at 0, held at 10000 and read at
// 75000 shows "on hold 1:15", not 1:05. An answered call without the selected flag also reads as
// on hold, unless it is a conference leg. A freed row says "ended" only if it had a call, and a
// failure's word outlasts the event that frees it. Calls numbered -2, -1, 3 and 7 have no row and
// must be ignored.
INSTANTIATE_TEST_SUITE_P(
    Sequences, RowSequences,
    ::testing::Values(
        SequenceCase{"outgoing: calling, ringing, answered",
                     {Ev(0, A | O | S, 0), Ev(0, A | O | R | S, 100), Ev(0, A | O | C | S, 2000)},
                     65000,
                     {"active 1:03", "", ""},
                     true},
        SequenceCase{
            "outgoing before it rings", {Ev(0, A | O | S, 0)}, 0, {"calling", "", ""}, false},
        SequenceCase{
            "outgoing ringing", {Ev(1, A | O | R | S, 0)}, 9000, {"", "ring out", ""}, false},
        SequenceCase{
            "incoming ringing, not selected", {Ev(2, A | R, 0)}, 0, {"", "", "ring in"}, false},
        SequenceCase{"incoming neither ringing nor answered",
                     {Ev(0, A, 0)},
                     0,
                     {"connecting", "", ""},
                     false},
        SequenceCase{"two calls, ours held, the other keeps its state and time",
                     {Ev(0, A | O | C | S, 0), Ev(0, A | O | C | S | H, 10000), Ev(1, A | R, 12000),
                      Ev(1, A | C | S, 15000)},
                     75000,
                     {"on hold 1:15", "active 1:00", ""},
                     true},
        SequenceCase{"two calls, theirs held by the far end",
                     {Ev(0, A | C | S, 0), Ev(1, A | O | C, 1000), Ev(1, A | O | C | P, 5000)},
                     61000,
                     {"active 1:01", "they hold 1:00", ""},
                     true},
        SequenceCase{"hold on each, one ends, the other keeps its state and timer",
                     {Ev(0, A | O | C | S, 0), Ev(1, A | C, 2000), Ev(0, A | O | C | S | H, 3000),
                      Ev(1, A | C | P, 4000), Ev(1, 0, 5000)},
                     3600000,
                     {"on hold 1:00:00", "ended", ""},
                     true},
        SequenceCase{"our hold taken off again",
                     {Ev(0, A | C | S, 0), Ev(0, A | C | S | H, 1000), Ev(0, A | C | S, 2000)},
                     2500,
                     {"active 0:02", "", ""},
                     true},
        SequenceCase{"answered but not selected waits on hold",
                     {Ev(0, A | C | S, 0), Ev(0, A | C, 1000)},
                     4000,
                     {"on hold 0:04", "", ""},
                     true},
        SequenceCase{"conference legs are both active",
                     {Ev(0, A | C | S | K, 0), Ev(1, A | O | C | K, 1000)},
                     2000,
                     {"active 0:02", "active 0:01", ""},
                     true},
        SequenceCase{"transfer asked, the call still up",
                     {Ev(0, A | C | S, 0), Transfer(0, 1000)},
                     3000,
                     {"transferring", "", ""},
                     false},
        SequenceCase{"transferred call ended",
                     {Ev(0, A | C | S, 0), Transfer(0, 1000), Ev(0, 0, 2000)},
                     3000,
                     {"ended", "", ""},
                     false},
        SequenceCase{"a ringing call cannot be transferred",
                     {Ev(0, A | R | S, 0), Transfer(0, 1000)},
                     3000,
                     {"ring in", "", ""},
                     false},
        SequenceCase{
            "busy keeps its word after the appearance is free",
            {Ev(0, A | O | R | S, 0), Fail(0, "busy", "2001 is busy", 900), Ev(0, S, 1000)},
            5000,
            {"busy", "", ""},
            false},
        SequenceCase{"failure, then a new call on the same row",
                     {Ev(0, A | O | S, 0), Fail(0, "failed", "host not found", 10), Ev(0, S, 20),
                      Ev(0, A | R | S, 30)},
                     40,
                     {"ring in", "", ""},
                     false},
        SequenceCase{"a free row reported free stays blank",
                     {Ev(0, S, 0), Ev(1, 0, 0)},
                     0,
                     {"", "", ""},
                     false},
        SequenceCase{"events for appearances beyond the rows change nothing",
                     {Ev(0, A | C | S, 0), Ev(3, A | R, 0), Ev(-1, A | R, 0), Transfer(7, 0),
                      Fail(-2, "busy", "x", 0)},
                     1000,
                     {"active 0:01", "", ""},
                     true}),
    [](const ::testing::TestParamInfo<SequenceCase>& instance) {
      std::string name;
      // GoogleTest accepts only letters, digits and underscores in these names, and they must be
      // unique, so two descriptions may not differ in punctuation alone. "outgoing: calling"
      // becomes "outgoing__calling". The cast is needed because isalnum is undefined for negative
      // char values.
      for (const char* p = instance.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// Row 0 fails while row 1 has an answered call, so anything stored for the wrong row would show up
// in row 1.
TEST(RowStates, FailureReasonAndToneAreKeptForItsRowAlone) {
  RowStates rows(2);
  rows.OnState(0, A | O | R | S, 0);
  rows.OnState(1, A | C, 0);
  rows.OnFailure(0, "busy", "2001 is busy: try again later.", EndTone::kBusy);
  // The engine's report that the appearance is free comes after the failure, and must not wipe the
  // reason or the tone.
  rows.OnState(0, S, 10);
  EXPECT_EQ(rows.Reason(0), "2001 is busy: try again later.");
  EXPECT_EQ(rows.Reason(1), "");
  // Row 1 is asked first to show that taking its empty tone does not use up the one waiting for
  // row 0.
  EXPECT_EQ(rows.TakeTone(1), EndTone::kNone);
  EXPECT_EQ(rows.TakeTone(0), EndTone::kBusy);
  EXPECT_EQ(rows.TakeTone(0), EndTone::kNone) << "the tone is handed out once";
  EXPECT_EQ(rows.Phase(1), RowPhase::kHeld);
  rows.OnState(0, A | O | S, 20);
  EXPECT_EQ(rows.Reason(0), "") << "a new call forgets the old reason";
}

// Part seconds are cut off, not rounded, so 59999 ms is still "0:59", and a negative time reads as
// zero. Minutes get a leading zero only after hours: 3723000 ms is 3600 + 120 + 3 s, "1:02:03".
// Hours do not roll over into days.
TEST(DurationText, MinutesSecondsAndHours) {
  const struct {
    int64_t ms;
    const char* text;
  } cases[] = {
      {-5, "0:00"},         {0, "0:00"},          {999, "0:00"},           {5000, "0:05"},
      {59999, "0:59"},      {60000, "1:00"},      {754000, "12:34"},       {3599000, "59:59"},
      {3600000, "1:00:00"}, {3723000, "1:02:03"}, {360000000, "100:00:00"}};
  for (const auto& c : cases) EXPECT_EQ(calls::DurationText(c.ms), c.text) << c.ms;
}

// The label names what pressing will do, not the state the call is in.
TEST(HoldLabel, ResumeForAHeldSelectedCall) {
  EXPECT_EQ(calls::HoldLabel(false), "Hold");
  EXPECT_EQ(calls::HoldLabel(true), "Resume");
}

}  // namespace
