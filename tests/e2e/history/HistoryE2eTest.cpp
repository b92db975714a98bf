// The call history after real calls with the real engine against the IAX2
// test peer: an outgoing and an incoming call with their durations, a call
// missed and one refused here, each driven as a user would.
#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

#include <chrono>
#include <cmath>
#include <string>

#include "E2eSupport.h"
#include "PhoneE2e.h"
#include "app/theApp.h"
#include "calls/CallList.h"
#include "frame/MyFrame.h"
#include "history/CallLog.h"
#include "history/HistoryDialog.h"
#include "history/HistoryFile.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Long enough that a second of slack is a real check; short enough to run.
constexpr int kTalkMs = 3000;

class HistoryE2e : public e2e::PhoneE2e {
 protected:
  bool AllFree() {
    return e2e::PumpUntil([&] {
      for (int row = 0; row < list_->GetItemCount(); ++row)
        if (!Free(row)) return false;
      return true;
    });
  }
  void CallFrom(const std::string& name, const std::string& number) {
    // The later keys win in the peer's command.
    CallIn(R"(, "name": ")" + name + R"(", "num": ")" + number + R"(")");
  }
  size_t Calls() { return history::Current().calls().size(); }
  const history::Call& Last() { return history::Current().calls().back(); }
  // The new entry after a call ended, as saved on disk.
  bool Recorded(size_t count) {
    if (!e2e::PumpUntil([&] { return Calls() == count; })) return false;
    const history::LoadResult disk = history::LoadFile(std::string(history::FilePath().utf8_str()));
    return !disk.damaged && disk.history.calls() == history::Current().calls();
  }
};

TEST_F(HistoryE2e, AnsweredCallsAreKeptWithTheirDurations) {
  // Out: dialled from the Extension box, answered by the peer, hung up here.
  frame_->extensionCombo->SetFocus();
  e2e::Pump();
  sim_.Text("2001");
  sim_.Char(WXK_RETURN);
  ASSERT_FALSE(peer_.WaitFor({"\"call_new\"", "2001"}).empty())
      << "the dial did not reach the peer";
  ASSERT_GE(RowShowing("ring out"), 0);
  peer_.Send(R"({"cmd": "answer"})");
  ASSERT_GE(RowShowing("active"), 0);
  const Clock::time_point outAnswered = Clock::now();
  e2e::PumpUntil([] { return false; }, kTalkMs);
  const Clock::time_point outEnded = Clock::now();
  ClickButton("Hangup");
  ASSERT_FALSE(peer_.WaitFor({"\"hangup\""}).empty());
  ASSERT_TRUE(Recorded(1));
  const history::Call out = Last();
  EXPECT_EQ(out.kind, history::Kind::kOut);
  EXPECT_EQ(out.number, "2001");
  EXPECT_EQ(out.account, "peer");
  EXPECT_FALSE(out.codec.empty());
  EXPECT_LE(std::abs(out.duration - Seconds(outAnswered, outEnded)), 1.0) << out.duration;
  EXPECT_EQ(out.name.find("secret"), std::string::npos);
  AllFree();

  // In: rings, answered by a click on its row, hung up by the caller.
  CallFrom("Front Desk", "2002");
  const int row = RowShowing("ring in");
  ASSERT_GE(row, 0) << "no row rings";
  PointAtRow(row);
  sim_.MouseClick();
  ASSERT_FALSE(peer_.WaitFor({"\"answered\""}).empty()) << "clicking the row did not answer";
  ASSERT_GE(RowShowing("active"), 0);
  const Clock::time_point inAnswered = Clock::now();
  e2e::PumpUntil([] { return false; }, kTalkMs);
  const Clock::time_point inEnded = Clock::now();
  peer_.Send(R"({"cmd": "hangup"})");
  ASSERT_TRUE(Recorded(2));
  const history::Call in = Last();
  EXPECT_EQ(in.kind, history::Kind::kIn);
  EXPECT_EQ(in.name, "Front Desk");
  EXPECT_EQ(in.number, "2002");
  EXPECT_LE(std::abs(in.duration - Seconds(inAnswered, inEnded)), 1.0) << in.duration;
  EXPECT_EQ(in.account, "peer") << "the only account";
  EXPECT_GE(in.start, out.start);
  EXPECT_EQ(history::MissedText(), "");

  HistoryDialog dialog(frame_);
  dialog.Show();
  e2e::Pump();
  EXPECT_EQ(dialog.list()->GetItemText(0, 1), "in");
  EXPECT_EQ(dialog.list()->GetItemText(1, 1), "out");
  EXPECT_EQ(dialog.list()->GetItemText(1, 4), "peer");
  e2e::PumpUntil([] { return false; }, 300);
  e2e::Screenshot("history-dialog-answered");
}

TEST_F(HistoryE2e, UnansweredCallsAreMissedOrRejected) {
  // Missed: the caller gives up while it rings.
  CallFrom("Night Line", "2003");
  ASSERT_GE(RowShowing("ring in"), 0);
  e2e::PumpUntil([] { return false; }, 1000);
  peer_.Send(R"({"cmd": "hangup"})");
  ASSERT_TRUE(Recorded(1));
  EXPECT_EQ(Last().kind, history::Kind::kMissed);
  EXPECT_EQ(Last().name, "Night Line");
  EXPECT_EQ(Last().duration, 0);
  EXPECT_TRUE(e2e::PumpUntil([&] {
    return frame_->GetStatusBar()->GetStatusText(0) == "1 missed call";
  })) << frame_->GetStatusBar()->GetStatusText(0);
  AllFree();

  // Rejected: Hang Up while it rings.
  CallFrom("Sales", "2004");
  const int row = RowShowing("ring in");
  ASSERT_GE(row, 0);
  ASSERT_TRUE(e2e::PumpUntil([&] { return iaxc_selected_call() == row; }))
      << "the ringing call is not the selected one";
  ClickButton("Hangup");
  ASSERT_TRUE(Recorded(2));
  EXPECT_EQ(Last().kind, history::Kind::kRejected);
  EXPECT_EQ(Last().number, "2004");
  EXPECT_EQ(history::MissedText(), "1 missed call") << "a refused call is not missed";

  HistoryDialog dialog(frame_);
  dialog.Show();
  e2e::Pump();
  EXPECT_EQ(dialog.list()->GetItemText(0, 1), "rejected");
  EXPECT_EQ(dialog.list()->GetItemText(1, 1), "missed");
  e2e::PumpUntil([] { return false; }, 300);
  e2e::Screenshot("history-dialog");
  EXPECT_EQ(history::MissedText(), "") << "seen once the dialog is open";
}

}  // namespace
