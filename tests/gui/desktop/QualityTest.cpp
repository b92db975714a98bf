// The call-quality estimate as a table of network conditions, and the call
// list's Quality column and tooltip figures fed by NETSTAT reports.
#include <gtest/gtest.h>

#include "calls/CallList.h"
#include "desktop/Quality.h"
#include "gui/harness.h"
#include "tests/gui/calls/CallStates.h"
#include "tests/gui/desktop/CaseName.h"

namespace {

iaxc_ev_netstats Stats(int call, int rtt, int jitter, int received, int lost) {
  iaxc_ev_netstats n{};
  n.callNo = call;
  n.rtt = rtt;
  n.local.jitter = jitter;
  n.local.packets = received;
  n.local.losscnt = lost;
  n.local.losspct = received + lost > 0 ? lost * 100 / (received + lost) : 0;
  n.remote.packets = received;
  return n;
}

struct QualityCase {
  const char* what;
  int rtt, jitter, received, lost;
  QualityMark mark;
  double lossPct;
};

void PrintTo(const QualityCase& c, std::ostream* os) { *os << c.what; }

class QualityTable : public ::testing::TestWithParam<QualityCase> {};

TEST_P(QualityTable, MarkAndFigures) {
  const QualityCase& c = GetParam();
  const CallQuality q = EstimateQuality(Stats(0, c.rtt, c.jitter, c.received, c.lost));
  EXPECT_EQ(q.mark, c.mark) << c.what << " rating " << q.rating;
  EXPECT_NEAR(q.lossPct, c.lossPct, 0.05) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, QualityTable,
    ::testing::Values(QualityCase{"loopback", 1, 0, 500, 0, QualityMark::Good, 0},
                      QualityCase{"a continent away", 120, 10, 500, 0, QualityMark::Good, 0},
                      QualityCase{"one percent lost", 40, 5, 990, 10, QualityMark::Good, 1.0},
                      QualityCase{"three percent lost", 40, 5, 970, 30, QualityMark::Fair, 3.0},
                      QualityCase{"satellite delay", 600, 20, 500, 0, QualityMark::Fair, 0},
                      QualityCase{"ten percent lost", 20, 5, 900, 100, QualityMark::Poor, 10.0},
                      QualityCase{"long delay and loss", 800, 60, 950, 50, QualityMark::Poor, 5.0},
                      QualityCase{"no voice yet", 10, 0, 0, 0, QualityMark::Unknown, 0}),
    CaseName());

TEST(QualityRating, FallsWithDelayAndLoss) {
  // Monotonic in both inputs, bounded by the E-model's best and zero.
  double last = 100;
  for (double d : {0.0, 100.0, 177.3, 250.0, 400.0, 800.0}) {
    const double r = RatingFor(d, 0);
    EXPECT_LT(r, last) << d;
    EXPECT_LE(r, 93.2);
    last = r;
  }
  last = 100;
  for (double p : {0.0, 0.5, 2.0, 10.0, 50.0, 100.0}) {
    const double r = RatingFor(20, p);
    EXPECT_LT(r, last) << p;
    EXPECT_GE(r, 0);
    last = r;
  }
}

TEST(QualityRating, WorseDirectionCounts) {
  iaxc_ev_netstats n = Stats(0, 20, 2, 1000, 0);
  n.remote.packets = 900;
  n.remote.losscnt = 100;  // the far end lost a tenth of ours
  const CallQuality q = EstimateQuality(n);
  EXPECT_NEAR(q.lossPct, 10.0, 0.05);
  EXPECT_EQ(q.mark, QualityMark::Poor);
}

class QualityColumn : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    wxGetApp().nCalls = 2;
    frame_ = harness::BuildFrame();
    list_ = frame_->calls;
    ASSERT_NE(list_, nullptr);
  }
  void TearDown() override { harness::CloseFrame(); }

  void Netstat(const iaxc_ev_netstats& n) {
    iaxc_event e{};
    e.type = IAXC_EVENT_NETSTAT;
    e.ev.netstats = n;
    frame_->HandleIAXEvent(&e);
  }
  void State(int call, int state) {
    iaxc_event e{};
    e.type = IAXC_EVENT_STATE;
    e.ev.call = call_states::Make(call, state, IAXC_FORMAT_ULAW, "200", "Bob");
    frame_->HandleIAXEvent(&e);
  }
  wxString Mark(int row) { return list_->GetItemText(row, 3); }
  wxString Status() { return frame_->GetStatusBar()->GetStatusText(0); }

  MyFrame* frame_ = nullptr;
  CallList* list_ = nullptr;
};

TEST_F(QualityColumn, MarksFollowReportsAndPoorIsToldOnce) {
  using namespace call_states;
  State(1, A | C | S);
  Netstat(Stats(0, 10, 0, 100, 0));  // a free row takes no mark
  EXPECT_EQ(Mark(0), "");
  Netstat(Stats(1, 10, 1, 100, 0));
  EXPECT_EQ(Mark(1), "good");
  EXPECT_EQ(Status(), "");

  Netstat(Stats(1, 10, 1, 180, 20));
  EXPECT_EQ(Mark(1), "poor");
  EXPECT_TRUE(Status().Contains("Call 2 sounds poor")) << Status();
  EXPECT_TRUE(Status().Contains("loss 10.0 %")) << Status();
  EXPECT_TRUE(list_->QualityOf(1).mark == QualityMark::Poor);

  frame_->SetStatusText("", 0);
  Netstat(Stats(1, 10, 1, 270, 30));  // still poor: not told again
  EXPECT_EQ(Status(), "");

  Netstat(Stats(1, 10, 0, 0, 0));  // a report without voice keeps the mark
  EXPECT_EQ(Mark(1), "poor");

  State(1, 0);  // the call ends: its mark goes
  EXPECT_EQ(Mark(1), "");
  EXPECT_TRUE(list_->QualityOf(1).mark == QualityMark::Unknown);
}

}  // namespace
