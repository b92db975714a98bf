// The Call History dialog and the missed-call count on the real window,
// with the engine test double: the count until the dialog is opened, Dial
// and Delete driven with the mouse, and a damaged file at start-up.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/ffile.h>
#include <wx/fileconf.h>
#include <wx/filefn.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include "app/theApp.h"
#include "desktop/DesktopSide.h"
#include "frame/MyFrame.h"
#include "gui/harness.h"
#include "history/CallLog.h"
#include "history/HistoryDialog.h"
#include "history/HistoryFile.h"

namespace {

// Drives the main window and the Call History dialog through real mouse clicks, menu commands and
// engine events, then checks the result in three places: the widgets, the calls recorded by the
// fake engine, and the files on disk. The fixtures write settings and a history file first and
// build the frame afterwards, because the window takes its missed-call count and accounts from
// them. Tests then act on the shared frame_ and pump events before they look. The last case uses
// no fixture and runs the whole start-up on a broken history file instead.
const char kSettings[] =
    "[Prefs]\nDefaultAccount=office\n"
    "[Accounts/office]\nHost=10.0.0.1\nUsername=alice\nPassword=pw\n";

// Derives the fields that depend on the kind: an outgoing call lasts 75 seconds, which the dialog
// shows as 1:15, and others last 0. Only missed calls start as unseen, so the two in the fixture's
// history give "2 missed calls". Account and codec are fixed; a test that needs another account
// overwrites the field.
history::Call MakeCall(int64_t start, history::Kind kind, const char* name, const char* number) {
  history::Call c;
  c.start = start;
  c.kind = kind;
  c.duration = kind == history::Kind::kOut ? 75 : 0;
  c.unseen = kind == history::Kind::kMissed;
  c.name = name;
  c.number = number;
  c.account = "office";
  c.codec = "GSM";
  return c;
}

std::string HistoryPath() { return std::string(history::FilePath().utf8_str()); }

// Loads the file anew rather than asking history::Current(), so a change that stayed in memory
// only is noticed. Damage is a non-fatal failure here, and the caller still gets whatever was
// loaded.
history::History OnDisk() {
  history::LoadResult r = history::LoadFile(HistoryPath());
  EXPECT_FALSE(r.damaged) << r.problem;
  return r.history;
}

// Holds a window built over three known calls and the mouse helpers. An ASSERT inside a helper
// returns from that helper only; the failure is recorded, but the test body goes on.
class HistoryDialogTest : public testing::Test {
 protected:
  // The order matters: settings and history must be on disk before BuildFrame(). The calls are
  // added oldest first, while the dialog lists the newest first, so Eve is row 0, Bob row 1 and
  // 300 row 2.
  void SetUp() override {
    harness::WriteSettingsFile(kSettings);
    history::History h;
    h.Add(MakeCall(1767261600, history::Kind::kOut, "", "300"));
    h.Add(MakeCall(1767262000, history::Kind::kMissed, "Bob", "200"));
    h.Add(MakeCall(1767262100, history::Kind::kMissed, "Eve", "2/1"));  // cannot be dialled
    std::string error;
    ASSERT_TRUE(history::SaveFile(HistoryPath(), h, &error)) << error;
    frame_ = harness::BuildFrame();
    ASSERT_NE(frame_, nullptr);
    frame_->Show();
    harness::Pump();
    // Drops what the engine recorded while the window was built, so ArgsOf() later finds only what
    // the test itself caused.
    fake::clear();
  }

  // Takes a point in w's client coordinates and converts it, as the simulator works in screen
  // coordinates. The simulated input comes back through the event queue, so the move is pumped
  // before the click and the click before the caller looks at the result.
  void Click(wxWindow* w, wxPoint at) {
    sim_.MouseMove(w->ClientToScreen(at));
    harness::Pump();
    sim_.MouseClick();
    harness::Pump();
  }
  void ClickButton(wxWindow* dialog, const char* name) {
    wxWindow* button = dialog->FindWindow(XRCID(name));
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->IsEnabled()) << name;
    Click(button, wxPoint(button->GetClientSize().x / 2, button->GetClientSize().y / 2));
  }
  // Clicks the middle of the row and waits until the list reports it as selected, because the
  // buttons act on the selection. The row must already be visible in a shown dialog.
  void ClickRow(wxListCtrl* list, long row) {
    wxRect rect;
    ASSERT_TRUE(list->GetItemRect(row, rect));
    Click(list, rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2));
    ASSERT_TRUE(harness::PumpUntil([&] {
      return list->GetItemState(row, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED;
    })) << "row "
        << row << " was not selected";
  }
  bool Enabled(wxWindow* dialog, const char* name) {
    return dialog->FindWindow(XRCID(name))->IsEnabled();
  }

  MyFrame* frame_ = nullptr;
  wxUIActionSimulator sim_;
};

TEST_F(HistoryDialogTest, MissedCallsShowUntilTheDialogIsOpened) {
  EXPECT_EQ(frame_->GetStatusBar()->GetStatusText(0), "2 missed calls");
  // The count stays when the status line clears itself.
  frame_->statusTicks = 1000;
  // Called by hand with a high tick count, so the test need not wait for the status line to time
  // out.
  frame_->OnNotify();
  EXPECT_EQ(frame_->GetStatusBar()->GetStatusText(0), "2 missed calls");

  // Must exist before the menu event is sent: it answers the modal dialog at once, which would
  // otherwise wait for a user.
  harness::ModalRecorder dialogs(wxID_CANCEL);
  wxCommandEvent open(wxEVT_MENU, XRCID("History"));
  frame_->ProcessWindowEvent(open);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].title, "Call History");
  EXPECT_EQ(frame_->GetStatusBar()->GetStatusText(0), "");
  EXPECT_EQ(history::MissedText(), "");
  EXPECT_EQ(OnDisk().UnseenMissed(), 0) << "seen is kept across restarts";
  // Opening the dialog marks missed calls as seen but removes none: all three stay in the file.
  EXPECT_EQ(OnDisk().calls().size(), 3u);
}

TEST_F(HistoryDialogTest, ARestingStatusWakesNobody) {
  // Missed calls rest in the status line without the clearing timer.
  ASSERT_EQ(frame_->GetStatusBar()->GetStatusText(0), "2 missed calls");
  EXPECT_TRUE(harness::PumpUntil([&] { return !frame_->timer->IsRunning(); }, 2000))
      << "nothing to clear: the window goes idle";
  // A passing message starts the timer again. Once it expires, the line returns to the missed-call
  // text, not to an empty one.
  frame_->SetStatusText("Call ended", 0);
  EXPECT_TRUE(frame_->timer->IsRunning());
  frame_->statusTicks = 1000;
  frame_->OnNotify();
  EXPECT_EQ(frame_->GetStatusBar()->GetStatusText(0), "2 missed calls");
  EXPECT_FALSE(frame_->timer->IsRunning()) << "back to rest, the timer stops";
}

TEST_F(HistoryDialogTest, DoNotDisturbFromTheWindowsMenuRestsInTheStatusLine) {
  wxMenuItem* item = frame_->GetMenuBar()->FindItem(XRCID("DND"));
  ASSERT_NE(item, nullptr) << "Do Not Disturb in the window's menu";
  ASSERT_TRUE(item->IsCheckable());
  EXPECT_FALSE(item->IsChecked());
  ASSERT_TRUE(frame_->ProcessCommand(XRCID("DND")));  // checks it, as a click does
  EXPECT_TRUE(frame_->desktop->Dnd());
  EXPECT_TRUE(item->IsChecked());
  EXPECT_TRUE(frame_->desktop->Status().dnd) << "the tray shows it too";
  // The default passed to Read() is the opposite of the expected value, so a key that was never
  // written fails the check. The read after switching off uses 1 for the same reason.
  EXPECT_EQ(std::unique_ptr<wxFileConfig>(theApp::getConfig())->Read("/Prefs/DoNotDisturb", 0L), 1);
  EXPECT_EQ(frame_->GetStatusBar()->GetStatusText(0), "Do Not Disturb is on");
  frame_->statusTicks = 1000;
  frame_->OnNotify();
  EXPECT_EQ(frame_->GetStatusBar()->GetStatusText(0),
            wxString(L"Do Not Disturb \u2013 2 missed calls"));
  EXPECT_FALSE(frame_->timer->IsRunning());
  // Turned off elsewhere (the tray's menu), the window's item follows.
  frame_->desktop->SetDnd(false);
  EXPECT_FALSE(item->IsChecked());
  EXPECT_EQ(std::unique_ptr<wxFileConfig>(theApp::getConfig())->Read("/Prefs/DoNotDisturb", 1L), 0);
}

TEST_F(HistoryDialogTest, DoNotDisturbKeptAcrossARestartShowsAtOnce) {
  frame_->desktop->SetDnd(true);
  harness::CloseFrame();
  frame_ = harness::BuildFrame();
  ASSERT_NE(frame_, nullptr);
  EXPECT_TRUE(frame_->GetMenuBar()->FindItem(XRCID("DND"))->IsChecked());
  // Only the start is compared, since the missed-call count may follow it.
  EXPECT_TRUE(frame_->GetStatusBar()->GetStatusText(0).StartsWith("Do Not Disturb"))
      << frame_->GetStatusBar()->GetStatusText(0);
}

TEST_F(HistoryDialogTest, DialCallsBackAndDeleteRemoves) {
  // Shown with Show() instead of ShowModal(), so control returns to the test, which can pump
  // events and click.
  HistoryDialog dialog(frame_);
  dialog.Show();
  harness::Pump();
  wxListCtrl* list = dialog.list();
  ASSERT_EQ(list->GetItemCount(), 3);
  // Newest first.
  EXPECT_EQ(list->GetItemText(0, 2), "Eve <2/1>");
  EXPECT_EQ(list->GetItemText(1, 1), "missed");
  EXPECT_EQ(list->GetItemText(1, 2), "Bob <200>");
  EXPECT_EQ(list->GetItemText(1, 3), "0:00");
  EXPECT_EQ(list->GetItemText(2, 1), "out");
  EXPECT_EQ(list->GetItemText(2, 2), "300");
  // 75 seconds: one minute and 15 seconds.
  EXPECT_EQ(list->GetItemText(2, 3), "1:15");
  EXPECT_EQ(list->GetItemText(2, 4), "office");
  EXPECT_EQ(list->GetItemText(2, 5), "GSM");
  // No row has been clicked yet, so these are the button states the dialog opens with.
  EXPECT_FALSE(Enabled(&dialog, "Dial")) << "a number with '/' is not dialled";
  EXPECT_TRUE(Enabled(&dialog, "Delete"));

  ClickRow(list, 1);
  // ClickButton() requires an enabled button and does not wait for one, so the wait for the new
  // selection to reach Dial is done here.
  ASSERT_TRUE(harness::PumpUntil([&] { return Enabled(&dialog, "Dial"); }));
  ClickButton(&dialog, "Dial");
  const auto dialled = harness::ArgsOf("iaxc_call");
  ASSERT_EQ(dialled.size(), 1u);
  // The form is user:password@host/number, filled from the office section of kSettings and Bob's
  // number.
  EXPECT_EQ(dialled[0][0], "alice:pw@10.0.0.1/200") << "through the call's account";
  EXPECT_FALSE(dialog.IsShown()) << "the dialog goes once it dialled";

  // Dialling only hid the dialog, so the same object can be shown again.
  dialog.Show();
  harness::Pump();
  ClickRow(list, 0);
  ClickButton(&dialog, "Delete");
  ASSERT_EQ(list->GetItemCount(), 2);
  EXPECT_EQ(list->GetItemText(0, 2), "Bob <200>");
  // The file keeps the oldest call first, the reverse of the list: row 0 of three was calls()[2].
  // After deleting Eve, 300 is at index 0 and 200 at index 1.
  const history::History disk = OnDisk();
  ASSERT_EQ(disk.calls().size(), 2u);
  EXPECT_EQ(disk.calls()[0].number, "300");
  EXPECT_EQ(disk.calls()[1].number, "200");
  EXPECT_EQ(harness::FileMode(history::FilePath()), 0600);
}

// An incoming call is kept under the account whose registration it came
// through, as the engine tells; a call from a peer we are not registered
// with under none, even when it called an account's user name.
TEST_F(HistoryDialogTest, AnIncomingCallKeepsTheAccountItCameThrough) {
  std::unique_ptr<wxFileConfig> config(theApp::getConfig());
  config->Write("/Accounts/home/Host", "10.0.0.9");
  config->Write("/Accounts/home/Username", "bob");
  config->Write("/Accounts/home/Password", "pw9");
  config->Flush();
  // The return value has to be set before each registration, so that office is known by 11 and
  // home by 12. The cases below refer to the accounts by these numbers.
  fake::set_return("iaxc_register", 11);
  wxGetApp().RegisterByName("office", *config);
  fake::set_return("iaxc_register", 12);
  wxGetApp().RegisterByName("home", *config);
  struct Case {
    const char* what;
    int registration;  // iaxc_call_registration's answer
    const char* called;
    const char* account;
  };
  const Case cases[] = {
      {"through home, the office user's name called", 12, "alice", "home"},
      {"through office, a number of no account", 11, "600", "office"},
      {"from a peer we are not registered with", -1, "alice", ""},
  };
  for (const Case& c : cases) {
    fake::set_call_registration(1, c.registration);
    // Ringing followed directly by free, with no answer between, makes a missed call. The free
    // state is 0, so the called name is filled in for the ringing event only.
    for (int state : {IAXC_CALL_STATE_ACTIVE | IAXC_CALL_STATE_RINGING, IAXC_CALL_STATE_FREE}) {
      iaxc_event e = fake::state_event(1, state, "2001", "Bob");
      if (state) snprintf(e.ev.call.local, sizeof e.ev.call.local, "%s", c.called);
      frame_->HandleIAXEvent(&e);
    }
    // The engine may have given the appearance to another call since.
    fake::set_call_registration(1, -1);
    ASSERT_FALSE(history::Current().calls().empty()) << c.what;
    const history::Call& kept = history::Current().calls().back();
    EXPECT_EQ(kept.kind, history::Kind::kMissed) << c.what;
    EXPECT_EQ(kept.account, c.account) << c.what;
    EXPECT_EQ(OnDisk().calls().back().account, c.account) << c.what << ", in the file";
  }
  HistoryDialog dialog(frame_);
  dialog.Show();
  harness::Pump();
  wxListCtrl* list = dialog.list();
  // Three calls from SetUp() and one for each of the three cases. The newest come first, so rows 0
  // to 2 show the cases in reverse order.
  ASSERT_EQ(list->GetItemCount(), 6);
  // Newest first.
  EXPECT_EQ(list->GetItemText(0, 4), "");
  EXPECT_EQ(list->GetItemText(1, 4), "office");
  EXPECT_EQ(list->GetItemText(2, 4), "home");
}

// The history is read once a run, so this case writes its own before the
// window starts.
class HistoryRedialTest : public HistoryDialogTest {
 protected:
  // Replaces the base SetUp() without calling it, as that would build a window over the other
  // history. The start times rise, so the rows are atHost 0, viaGone 1 and viaSecure 2.
  void SetUp() override {
    harness::WriteSettingsFile(std::string(kSettings) +
                               "[Accounts/secure]\nHost=10.0.0.2\nUsername=bob\nPassword=pw2\n"
                               "Encryption=required\n");
    history::History h;
    history::Call viaSecure = MakeCall(1767261700, history::Kind::kOut, "", "301");
    viaSecure.account = "secure";
    viaSecure.result = "answered";
    history::Call viaGone = MakeCall(1767261800, history::Kind::kOut, "", "302");
    viaGone.account = "gone";
    viaGone.result = "rejected";
    viaGone.reason = "The server has no number 302: check the number you dialled.";
    history::Call atHost = MakeCall(1767261900, history::Kind::kOut, "192.0.2.9", "303");
    atHost.account = "";
    atHost.result = "busy";
    for (const history::Call& c : {viaSecure, viaGone, atHost}) h.Add(c);
    std::string error;
    ASSERT_TRUE(history::SaveFile(HistoryPath(), h, &error)) << error;
    frame_ = harness::BuildFrame();
    ASSERT_NE(frame_, nullptr);
    frame_->Show();
    harness::Pump();
  }
};

// Dial from the history goes through the account the call used, with its
// own security; an account that is gone is said so and nothing is dialled.
TEST_F(HistoryRedialTest, RedialUsesTheCallsAccountOrSaysItIsGone) {
  HistoryDialog dialog(frame_);
  dialog.Show();
  harness::Pump();
  wxListCtrl* list = dialog.list();
  ASSERT_EQ(list->GetItemCount(), 3);
  EXPECT_EQ(list->GetItemText(0, 2), "303 @ 192.0.2.9");
  EXPECT_EQ(list->GetItemText(0, 6), "busy");
  EXPECT_EQ(list->GetItemText(1, 6),
            "rejected (The server has no number 302: check the number you dialled.)");
  EXPECT_EQ(list->GetItemText(2, 4), "secure");
  EXPECT_EQ(list->GetItemText(2, 6), "answered");

  fake::clear();
  ClickRow(list, 2);
  ClickButton(&dialog, "Dial");
  EXPECT_EQ(harness::ArgsOf("iaxc_call"),
            (std::vector<std::vector<std::string>>{{"bob:pw2@10.0.0.2/301"}}))
      << "through secure, not the default account office";
  // The level comes from Encryption=required in the secure section.
  EXPECT_EQ(harness::ArgsOf("iaxc_set_account_security"),
            (std::vector<std::vector<std::string>>{
                {"bob", "", "10.0.0.2", std::to_string(IAXC_ENCRYPTION_REQUIRED)}}))
      << "with that account's security";

  dialog.Show();
  harness::Pump();
  fake::clear();
  // Lives to the end of the test, so it also covers the last dial below.
  harness::ModalRecorder told(wxID_OK);
  ClickRow(list, 1);
  ClickButton(&dialog, "Dial");
  ASSERT_EQ(told.shown.size(), 1u);
  EXPECT_TRUE(told.shown[0].message.Contains("gone, which no longer exists") ||
              told.shown[0].message.Contains("account gone"))
      << told.shown[0].message;
  EXPECT_TRUE(harness::ArgsOf("iaxc_call").empty()) << "no other account stands in";

  fake::clear();
  // There is no Show() before this click: the refused dial must have left the dialog open.
  ClickRow(list, 0);
  ClickButton(&dialog, "Dial");
  // User and password are both empty, which leaves only the colon before the host.
  EXPECT_EQ(harness::ArgsOf("iaxc_call"),
            (std::vector<std::vector<std::string>>{{":@192.0.2.9/303"}}))
      << "a call made without an account goes to its host again";
}

// Not a fixture case: the history must be damaged before anything reads it.
TEST(HistoryStartup, DamagedFileIsKeptTheUserToldAndThePhoneStarts) {
  harness::WriteSettingsFile(kSettings);
  // The record breaks off inside the account name, with no codec and no line end, like a file
  // whose tail was lost.
  const std::string damaged = "# Kalvane call history 1\n1767262000\tmissed\t0\t1\tBob\t200\toff";
  {
    // The inner block closes the file, so its bytes are written out before start-up reads it.
    wxFFile f(history::FilePath(), "wb");
    f.Write(damaged.data(), damaged.size());
  }
  // Both recorders must be in place before RunStartup(), since the warning is given while it runs.
  harness::LogRecorder log;
  harness::ModalRecorder dialogs(wxID_OK);
  ASSERT_TRUE(harness::RunStartup());
  MyFrame* frame = wxGetApp().frame;
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->IsShown());
  EXPECT_TRUE(log.Contains("call history")) << (log.messages.empty() ? "" : log.messages[0]);
  EXPECT_TRUE(log.Contains(".bak"));
  wxFFile bak(history::FilePath() + ".bak", "rb");
  ASSERT_TRUE(bak.IsOpened());
  wxString kept;
  bak.ReadAll(&kept);
  EXPECT_EQ(kept, wxString::FromUTF8(damaged));

  // The phone works on: a call that rings and goes is saved as missed.
  fake::inject(
      fake::state_event(0, IAXC_CALL_STATE_ACTIVE | IAXC_CALL_STATE_RINGING, "555", "Carol"));
  fake::inject(fake::state_event(0, IAXC_CALL_STATE_FREE));
  harness::Pump();
  const history::History disk = OnDisk();
  // Only Carol's call is there: the new history starts empty, and Bob's broken record remains just
  // in the .bak copy.
  ASSERT_EQ(disk.calls().size(), 1u);
  EXPECT_EQ(disk.calls()[0].kind, history::Kind::kMissed);
  EXPECT_EQ(disk.calls()[0].name, "Carol");
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "1 missed call");
}

}  // namespace
