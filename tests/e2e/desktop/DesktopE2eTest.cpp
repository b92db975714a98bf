// The desktop side with the real engine and the IAX2 test peer: the
// notification of a real incoming call and its Answer and Reject actions,
// the missed-call notification, the tray item's status on the session bus,
// its Do Not Disturb entry and closing the window into the tray.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/fileconf.h>
#include <wx/modalhook.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "DesktopBus.h"
#include "E2eSupport.h"
#include "app/theApp.h"
#include "calls/CallList.h"
#include "desktop/DesktopSide.h"
#include "desktop/IndicatorTray.h"
#include "desktop/TrayIcon.h"
#include "frame/MyFrame.h"
#include "history/CallLog.h"
#include "history/HistoryFile.h"

namespace {

using kalvane::test::JsonField;

std::string Settings(int port, const char* password, const char* prefs) {
  return std::string("[Prefs]\nDefaultAccount=peer\nnCalls=2\nIntercomPass=letmein\n") + prefs +
         "[Accounts/peer]\nHost=127.0.0.1:" + std::to_string(port) +
         "\nUsername=alice\nPassword=" + password + "\n";
}

class DesktopE2e : public ::testing::Test {
 protected:
  explicit DesktopE2e(const std::vector<std::string>& peerArgs = {}) : peer_(peerArgs) {}
  void SetUp() override {
    ASSERT_TRUE(bus_.ready()) << "the session-bus stand-ins did not start";
    ASSERT_GT(peer_.port(), 0) << "the test peer did not start";
  }
  void Start(const char* password = "secret", const char* prefs = "") {
    frame_ = e2e::StartKalvane(Settings(peer_.port(), password, prefs));
    ASSERT_NE(frame_, nullptr);
    ASSERT_NE(frame_->desktop, nullptr);
    list_ = frame_->calls;
  }
  void Registered() {
    ASSERT_FALSE(peer_.WaitFor({"\"registered\"", "alice"}).empty()) << "no registration";
  }
  void CallIn(const std::string& extra = "") {
    peer_.Send(R"({"cmd": "call", "to": "alice", "name": "Front Desk", "num": "2001")" + extra +
               "}");
  }
  std::string IncomingNotification() {
    return bus_.WaitFor({"\"notify\"", "Incoming call", "Front Desk"});
  }
  wxString StateOf(int row) { return e2e::StateWord(list_->GetItemText(row, 1)); }

  e2e::DesktopBus bus_;  // first: the tray finds its watcher at start-up
  e2e::Peer peer_;
  MyFrame* frame_ = nullptr;
  CallList* list_ = nullptr;
};

TEST_F(DesktopE2e, IncomingCallIsNotifiedAndItsAnswerActionAnswers) {
  Start();
  Registered();
  CallIn();
  const std::string note = IncomingNotification();
  ASSERT_FALSE(note.empty()) << "no notification for the incoming call";
  EXPECT_NE(note.find("Front Desk <2001> is calling"), std::string::npos) << note;
  EXPECT_NE(note.find("\"Answer\""), std::string::npos) << note;
  EXPECT_NE(note.find("\"Reject\""), std::string::npos) << note;
  EXPECT_EQ(JsonField(note, "timeout"), "0") << "a ringing call's notice must stay";
  EXPECT_EQ(JsonField(note, "image"), "true") << "the notice does not carry Kalvane's icon";
  e2e::Screenshot("notification-incoming");
  const std::string id = JsonField(note, "id");

  // The tray shows the ringing call and asks for attention.
  EXPECT_NE(bus_.ItemShowing("incoming call").find("NeedsAttention"), std::string::npos);

  bus_.Send(R"({"cmd": "invoke", "id": )" + id + R"(, "action": "101"})");
  EXPECT_FALSE(peer_.WaitFor({"\"answered\""}).empty()) << "the Answer action did not answer";
  EXPECT_TRUE(e2e::PumpUntil([&] { return StateOf(0) == "active" || StateOf(1) == "active"; }));
  EXPECT_FALSE(bus_.WaitFor({"\"closed\"", "\"id\": " + id}).empty())
      << "the answered call's notification stayed";
  const std::string item = bus_.ItemShowing("in a call");
  EXPECT_NE(item.find("Kalvane: in a call"), std::string::npos) << item;
  EXPECT_NE(item.find("\"Status\": \"Active\""), std::string::npos) << item;
  EXPECT_NE(item.find("call-start"), std::string::npos) << item;
}

TEST_F(DesktopE2e, CallerTextIsNoMarkupWhereTheServerReadsMarkup) {
  bus_.Send(R"({"cmd": "markup", "on": true})");
  ASSERT_FALSE(bus_.WaitFor({"\"markup\""}).empty());
  Start();
  Registered();
  const struct {
    const char* name;
    const char* number;
    const char* body;  // as the server must receive it
  } cases[] = {
      {"<b>Eve</b> & Co", "<201>",
       "&lt;b&gt;Eve&lt;/b&gt; &amp; Co &lt;&lt;201&gt;&gt; is calling"},
      {"Front Desk", "2001", "Front Desk &lt;2001&gt; is calling"},
  };
  for (const auto& c : cases) {
    peer_.Send(std::string(R"({"cmd": "call", "to": "alice", "name": ")") + c.name +
               R"(", "num": ")" + c.number + R"("})");
    const std::string note = bus_.WaitFor({"\"notify\"", "Incoming call"});
    ASSERT_FALSE(note.empty()) << c.name;
    EXPECT_EQ(JsonField(note, "body"), c.body) << note;
    peer_.Send(R"({"cmd": "hangup"})");
    ASSERT_FALSE(bus_.WaitFor({"\"notify\"", "issed call"}).empty()) << c.name;
  }
}

TEST_F(DesktopE2e, RejectActionRefusesAndHangUpBeforeAnswerLeavesAMissedCall) {
  Start();
  Registered();
  CallIn();
  std::string note = IncomingNotification();
  ASSERT_FALSE(note.empty());
  bus_.Send(R"({"cmd": "invoke", "id": )" + JsonField(note, "id") + R"(, "action": "102"})");
  const std::string rejected = peer_.WaitFor({"\"rejected\""});
  ASSERT_FALSE(rejected.empty()) << "the Reject action did not refuse the call";
  EXPECT_EQ(JsonField(rejected, "code"), "21") << rejected;

  // Refused by the user: no missed-call notice for it. The next caller gives
  // up before anyone answers: that one is missed.
  CallIn();
  ASSERT_FALSE(IncomingNotification().empty());
  peer_.Send(R"({"cmd": "hangup"})");
  const std::string missed = bus_.WaitFor({"\"notify\"", "Missed call"});
  ASSERT_FALSE(missed.empty()) << "no missed-call notification";
  EXPECT_NE(missed.find("Missed call from Front Desk <2001>"), std::string::npos) << missed;
  e2e::Screenshot("notification-missed");
  // Exactly one missed call: the refused one counted for nothing, on the
  // tray as in the history.
  EXPECT_TRUE(bus_.WaitFor({"\"notify\"", "Missed call"}, 1500).empty());
  const std::string item = bus_.ItemShowing("1 missed call");
  EXPECT_NE(item.find("\"Label\": \"1\""), std::string::npos) << item;
  EXPECT_NE(item.find("NeedsAttention"), std::string::npos) << item;
  // The history tells them apart too, and the tray counts the missed one.
  ASSERT_TRUE(e2e::PumpUntil([] { return history::Current().calls().size() == 2; }));
  EXPECT_EQ(history::Current().calls()[0].kind, history::Kind::kRejected);
  EXPECT_EQ(history::Current().calls()[1].kind, history::Kind::kMissed);
  EXPECT_EQ(desktop::MissedCalls(), 1);
}

TEST_F(DesktopE2e, TrayItemShowsRegistrationAndDoNotDisturbRefusesAllButAnAllowedIntercom) {
  Start();
  Registered();
  ASSERT_FALSE(bus_.WaitFor({"\"item_registered\""}).empty()) << "no tray item on the bus";
  std::string item = bus_.ItemShowing("Kalvane: registered");
  EXPECT_NE(item.find("kalvane"), std::string::npos) << item;
  EXPECT_NE(item.find("\"Status\": \"Active\""), std::string::npos) << item;

  bus_.Send(R"({"cmd": "menu"})");
  const std::string menu = bus_.WaitFor({"\"event\": \"menu\""});
  EXPECT_NE(menu.find("Show window"), std::string::npos) << menu;
  EXPECT_NE(menu.find("Do Not Disturb"), std::string::npos) << menu;
  EXPECT_NE(menu.find("Quit"), std::string::npos) << menu;

  if (std::getenv("KALVANE_E2E_SCREENSHOTS")) {
    // The exported menu, popped up over the window for a person to look at.
    auto* tray = dynamic_cast<IndicatorTray*>(frame_->desktop->Tray());
    ASSERT_NE(tray, nullptr);
    GtkWidget* popup = tray->Menu();
    gtk_menu_popup_at_widget(GTK_MENU(popup), frame_->GetHandle(), GDK_GRAVITY_CENTER,
                             GDK_GRAVITY_NORTH_WEST, nullptr);
    e2e::Screenshot("tray-menu");
    gtk_menu_popdown(GTK_MENU(popup));
    e2e::Pump();
  }
  bus_.Send(R"({"cmd": "click", "label": "Do Not Disturb"})");
  ASSERT_TRUE(e2e::PumpUntil([&] { return frame_->desktop->Dnd(); })) << "DND did not switch on";
  item = bus_.ItemShowing("do not disturb");
  EXPECT_NE(item.find("user-busy"), std::string::npos) << item;

  CallIn();
  const std::string refused = peer_.WaitFor({"\"rejected\""});
  ASSERT_FALSE(refused.empty()) << "Do Not Disturb let the call ring";
  EXPECT_EQ(JsonField(refused, "code"), "17") << "not refused as busy: " << refused;
  EXPECT_TRUE(bus_.WaitFor({"\"notify\"", "Incoming call"}, 1500).empty());
  ASSERT_TRUE(e2e::PumpUntil([] { return !history::Current().calls().empty(); }))
      << "the refused call is not in the history";
  EXPECT_EQ(history::Current().calls()[0].kind, history::Kind::kRejected);

  // The intercom is held too, unless the user allows it under DND.
  CallIn(R"(, "number": "letmein", "context": "intercom")");
  const std::string intercomRefused = peer_.WaitFor({"\"rejected\""});
  ASSERT_FALSE(intercomRefused.empty()) << "Do Not Disturb let the intercom open";
  EXPECT_EQ(JsonField(intercomRefused, "code"), "17") << intercomRefused;
  frame_->desktop->SetIntercomInDnd(true);
  CallIn(R"(, "number": "letmein", "context": "intercom")");
  EXPECT_FALSE(peer_.WaitFor({"\"answered\""}).empty()) << "allowed intercom refused under DND";
  std::unique_ptr<wxFileConfig> config(theApp::getConfig());
  EXPECT_EQ(config->Read("/Prefs/DoNotDisturb", 0L), 1L) << "DND not kept";
}

TEST_F(DesktopE2e, NotificationsSwitchedOffStayQuietWhileTheCallStillRings) {
  Start("secret", "Notifications=0\n");
  Registered();
  CallIn();
  EXPECT_TRUE(e2e::PumpUntil([&] { return StateOf(0) == "ring in" || StateOf(1) == "ring in"; }));
  peer_.Send(R"({"cmd": "hangup"})");
  // The rung row says the call ended; the other stays free.
  EXPECT_TRUE(e2e::PumpUntil([&] {
    return (StateOf(0) == "ended" && StateOf(1).empty()) ||
           (StateOf(1) == "ended" && StateOf(0).empty());
  }));
  EXPECT_TRUE(bus_.WaitFor({"\"notify\""}, 1500).empty()) << "notified although switched off";
}

TEST_F(DesktopE2e, FailedRegistrationIsToldOnceAndShownOnTheTray) {
  Start("wrong");
  const std::string told = bus_.WaitFor({"\"notify\"", "Kalvane registration"});
  ASSERT_FALSE(told.empty()) << "the failed registration was not told";
  EXPECT_NE(told.find("rejected"), std::string::npos) << told;
  const std::string item = bus_.ItemShowing("registration failed");
  EXPECT_NE(item.find("network-error"), std::string::npos) << item;
}

// A registration renewed every 2 s whose server stops answering: told once
// however often the engine retries, and told again after it came back.
class RegistrationLoss : public DesktopE2e {
 protected:
  RegistrationLoss() : DesktopE2e({"--refresh", "2"}) {}
};

TEST_F(RegistrationLoss, IsToldOnceAcrossRetries) {
  Start();
  Registered();
  EXPECT_NE(bus_.ItemShowing("Kalvane: registered").find("Kalvane: registered"), std::string::npos);
  peer_.Send(R"({"cmd": "down"})");
  const std::string lost = bus_.WaitFor({"\"notify\"", "Kalvane registration"}, 30000);
  ASSERT_FALSE(lost.empty()) << "the lost registration was not told";
  EXPECT_NE(lost.find("lost"), std::string::npos) << lost;
  EXPECT_NE(bus_.ItemShowing("registration failed").find("network-error"), std::string::npos);
  // The engine keeps retrying; nothing more is said.
  EXPECT_TRUE(bus_.WaitFor({"\"notify\"", "Kalvane registration"}, 8000).empty()) << "told twice";
  peer_.Send(R"({"cmd": "up"})");
  EXPECT_NE(bus_.ItemShowing("Kalvane: registered", 30000).find("Kalvane: registered"),
            std::string::npos)
      << "not registered again";
}

TEST_F(DesktopE2e, ClosingHidesIntoTheTraySayingSoOnceAndQuitCloses) {
  Start();
  Registered();
  ASSERT_NE(frame_->desktop->Tray(), nullptr);
  EXPECT_STREQ(frame_->desktop->Tray()->Kind(), "StatusNotifierItem");
  // What the user sees: the toolkit's idea and the window on the display.
  const auto onScreen = [this] {
    return frame_->IsShown() && gtk_widget_get_mapped(frame_->GetHandle());
  };
  // Hidden for good: a late map of the window must not bring it back.
  const auto staysHidden = [this] {
    return !e2e::PumpUntil([this] { return frame_->IsShown(); }, 500) &&
           !gtk_widget_get_mapped(frame_->GetHandle());
  };
  const auto showFromTray = [&] {
    bus_.Send(R"({"cmd": "click", "label": "Show window"})");
    return e2e::PumpUntil(onScreen);
  };
  frame_->Show();
  e2e::Pump();
  EXPECT_FALSE(frame_->Close());  // vetoed
  EXPECT_TRUE(staysHidden());
  EXPECT_FALSE(bus_.WaitFor({"\"notify\"", "still running"}).empty()) << "no hint";
  EXPECT_TRUE(showFromTray()) << "Show window did not bring the window back";

  // Closed again before the window has reached the display, a few times:
  // it stays hidden and still comes back from the tray.
  for (int round = 0; round < 3; ++round) {
    frame_->Hide();
    frame_->Show();
    e2e::Pump();
    frame_->Close();
    EXPECT_TRUE(staysHidden()) << "round " << round;
    EXPECT_TRUE(showFromTray()) << "round " << round;
  }
  frame_->Close();
  EXPECT_TRUE(staysHidden());
  EXPECT_TRUE(bus_.WaitFor({"\"notify\"", "still running"}, 1500).empty()) << "told twice";
  bus_.Send(R"({"cmd": "click", "label": "Quit"})");
  EXPECT_TRUE(e2e::PumpUntil([] { return wxGetApp().frame == nullptr; })) << "Quit did not close";
}

// A flood of short calls from strangers: one ringing notification per
// appearance at most, one missed-call notification that counts them and
// goes when the history is opened, and the history keeps the user's own
// calls. CI makes 120 calls; KALVANE_FLOOD_CALLS=7000 is the full run.
class DesktopFlood : public DesktopE2e {
 protected:
  DesktopFlood() : DesktopE2e({"--duration", "7200"}) {}
};

TEST_F(DesktopFlood, AFloodOfShortCallsKeepsNotificationsBoundedAndTheUsersCalls) {
  int calls = 120;
  if (const char* n = std::getenv("KALVANE_FLOOD_CALLS")) calls = std::max(1, std::atoi(n));
  {
    history::History own;
    for (int i = 0; i < 50; ++i) {
      history::Call c;
      c.start = 1700000000 + i;
      c.kind = i % 2 ? history::Kind::kIn : history::Kind::kOut;
      c.name = "Colleague";
      c.number = std::to_string(3000 + i);
      own.Add(c);
    }
    std::string error;
    ASSERT_TRUE(history::SaveFile(std::string(history::FilePath().utf8_str()), own, &error))
        << error;
  }
  Start();
  Registered();
  int most = 0;  // the most notifications open at once, sampled after each ring
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    // Ten calls a second: the engine's own limit on what one source may
    // make it send (20 replies a second) is not what is tested here.
    std::this_thread::sleep_until(began + std::chrono::milliseconds(100 * i));
    const std::string number = std::to_string(900000 + i);
    CallIn(R"(, "num": ")" + number + "\"");
    // Rings here (the window has its notification up), then the caller gives up.
    ASSERT_FALSE(bus_.WaitFor({"\"notify\"", "Incoming call", number}).empty()) << i;
    peer_.Send(R"({"cmd": "hangup"})");
    ASSERT_FALSE(bus_.WaitFor({"\"notify\"", "issed call", number}).empty()) << i;
    // Read the peer's report of the call too: its output must not fill the pipe.
    ASSERT_FALSE(peer_.WaitFor({"\"call_end\""}).empty()) << i;
    if (i % 10 == 0 || i == calls - 1) {
      bus_.Send(R"({"cmd": "open"})");
      const std::string open = bus_.WaitFor({"\"event\": \"open\""});
      most = std::max(most, std::atoi(JsonField(open, "count").c_str()));
    }
  }
  bus_.Send(R"({"cmd": "open"})");
  const std::string open = bus_.WaitFor({"\"event\": \"open\""});
  std::printf("flood of %d calls: %s (at most %d open at once)\n", calls, open.c_str(), most);
  EXPECT_EQ(JsonField(open, "count"), "1") << open;
  EXPECT_NE(open.find("Missed call"), std::string::npos) << open;
  EXPECT_LE(most, 2) << "one ringing, one missed";

  // The user's own calls are all kept; the strangers only to their share.
  size_t own = 0, strangers = 0;
  for (const history::Call& c : history::Current().calls()) {
    own += c.name == "Colleague";
    strangers += c.name == "Front Desk";
  }
  EXPECT_EQ(own, 50u);
  EXPECT_EQ(strangers, std::min<size_t>(calls, history::kMaxStrangersUnanswered));

  // Opening the history closes the missed-call notification.
  struct AnswerDialogs : wxModalDialogHook {
    AnswerDialogs() { Register(); }
    ~AnswerDialogs() override { Unregister(); }
    int Enter(wxDialog*) override { return wxID_CANCEL; }  // built, not shown
    void Exit(wxDialog*) override {}
  } answer;
  ASSERT_TRUE(frame_->ProcessCommand(XRCID("History")));
  EXPECT_FALSE(bus_.WaitFor({"\"closed\""}).empty()) << "the missed-call notice stayed";
  bus_.Send(R"({"cmd": "open"})");
  EXPECT_EQ(JsonField(bus_.WaitFor({"\"event\": \"open\""}), "count"), "0");
}

}  // namespace
