// The call list's Quality column and tooltip figures fed by NETSTAT reports.
#include <gtest/gtest.h>

#include "calls/CallList.h"
#include "desktop/Quality.h"
#include "gui/harness.h"
#include "tests/gui/calls/CallStates.h"
#include "tests/gui/desktop/Netstats.h"

namespace {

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
