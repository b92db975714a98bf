// The window with the real engine against the IAX2 test peer on loopback:
// registration, dialling from the Extension box, transfer, an incoming call answered
// by clicking its row, DTMF from the keypad, hold and resume, hang-up by
// double-click and the intercom's own answer. Driven with the real mouse and
// keyboard; the call list's rows are read from the list itself.
#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/modalhook.h>
#include <wx/statusbr.h>
#include <wx/textdlg.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include <cstdlib>
#include <string>

#include "E2eSupport.h"
#include "PhoneE2e.h"
#include "app/Utf8.h"
#include "app/theApp.h"
#include "calls/CallList.h"
#include "frame/MyFrame.h"

namespace {

// Answers the transfer dialog with a target, as a user would type it.
class TransferTarget : public wxModalDialogHook {
 public:
  explicit TransferTarget(const wxString& target) : target_(target) { Register(); }
  ~TransferTarget() override { Unregister(); }
  int shown = 0;

 protected:
  int Enter(wxDialog* dialog) override {
    ++shown;
    if (auto* entry = dynamic_cast<wxTextEntryDialog*>(dialog)) entry->SetValue(target_);
    return wxID_OK;
  }
  void Exit(wxDialog*) override {}

 private:
  wxString target_;
};

using CallsE2e = e2e::PhoneE2e;

TEST_F(CallsE2e, DialsFromTheExtensionBoxAndHearsRingBack) {
  frame_->extensionCombo->SetFocus();
  e2e::Pump();
  sim_.Text("2001");
  sim_.Char(WXK_RETURN);
  const std::string call = peer_.WaitFor({"\"call_new\""});
  ASSERT_FALSE(call.empty()) << "the dial did not reach the peer";
  EXPECT_NE(call.find("2001"), std::string::npos) << call;
  EXPECT_NE(call.find("alice"), std::string::npos) << call;
  EXPECT_EQ(frame_->extensionCombo->GetValue(), "");
  ASSERT_TRUE(RowShows(0, "ring out")) << StateOf(0);
  e2e::Screenshot("ring-out");
  const wxString remote = RemoteOf(0);
  EXPECT_TRUE(remote.StartsWith("127.0.0.1")) << remote;
  EXPECT_TRUE(remote.Contains("<2001>")) << remote;
  EXPECT_FALSE(remote.Contains("secret")) << remote;
  // Ring-back (220 Hz + 240 Hz) plays on the normal output.
  EXPECT_TRUE(e2e::PumpUntil([] {
    return e2e::HoldsTone(e2e::ReadSamples(e2e::OutputFile()), 220, 240);
  })) << "no ring-back in the output";
  peer_.Send(R"({"cmd": "answer"})");
  ASSERT_TRUE(RowShows(0, "active")) << StateOf(0);
  {
    TransferTarget target("3003");
    ClickButton("Transfer");
    EXPECT_EQ(target.shown, 1);
    EXPECT_FALSE(peer_.WaitFor({"\"transfer\"", "3003"}).empty()) << "no transfer at the peer";
  }
  ClickButton("Hangup");
  EXPECT_FALSE(peer_.WaitFor({"\"hangup\""}).empty());
  EXPECT_TRUE(RowShows(0, "ended"));
  EXPECT_TRUE(e2e::PumpUntil([&] { return RemoteOf(0).empty(); }));
}

TEST_F(CallsE2e, IncomingCallRingsAndIsAnsweredByClickingItsRow) {
  CallIn("");
  const int row = RowShowing("ring in");
  ASSERT_GE(row, 0) << "no row rings";
  EXPECT_TRUE(RemoteOf(row).StartsWith("Front Desk <2001>")) << RemoteOf(row);
  e2e::Screenshot("ring-in");
  // The standard ring tone (440 Hz + 480 Hz) on the ring device.
  EXPECT_TRUE(e2e::PumpUntil([] {
    return e2e::HoldsTone(e2e::ReadSamples(e2e::RingFile()), 440, 480);
  })) << "no ring tone in the ring output";

  PointAtRow(row);
  sim_.MouseClick();
  ASSERT_FALSE(peer_.WaitFor({"\"answered\""}).empty()) << "clicking the row did not answer";
  ASSERT_TRUE(RowShows(row, "active")) << StateOf(row);
  e2e::Screenshot("incoming-active");

  // Keypad digits reach the peer as DTMF.
  ClickButton("KP1");
  ClickButton("KPPOUND");
  EXPECT_FALSE(peer_.WaitFor({"\"dtmf\"", "\"1\""}).empty());
  EXPECT_FALSE(peer_.WaitFor({"\"dtmf\"", "\"#\""}).empty());

  // The far end holds the call, then takes it back.
  peer_.Send(R"({"cmd": "send", "type": "IAX", "subclass": "QUELCH"})");
  EXPECT_TRUE(RowShows(row, "they hold")) << StateOf(row);
  peer_.Send(R"({"cmd": "send", "type": "IAX", "subclass": "UNQUELCH"})");
  EXPECT_TRUE(RowShows(row, "active")) << StateOf(row);

  // Hold, Resume on the same button, Hold again, then a click on the row
  // resumes the call.
  wxWindow* hold = frame_->panel->FindWindow("Hold");
  ASSERT_NE(hold, nullptr);
  ClickButton("Hold");
  EXPECT_FALSE(peer_.WaitFor({"\"quelch\""}).empty()) << "Hold did not reach the peer";
  EXPECT_TRUE(RowShows(row, "on hold")) << StateOf(row);
  EXPECT_EQ(hold->GetLabel(), "Resume");
  e2e::Screenshot("held");
  ClickButton("Hold");
  EXPECT_FALSE(peer_.WaitFor({"\"unquelch\""}).empty()) << "Resume did not reach the peer";
  EXPECT_TRUE(RowShows(row, "active")) << StateOf(row);
  EXPECT_EQ(hold->GetLabel(), "Hold");
  ClickButton("Hold");
  EXPECT_FALSE(peer_.WaitFor({"\"quelch\""}).empty()) << "Hold did not reach the peer again";
  EXPECT_TRUE(RowShows(row, "on hold")) << StateOf(row);
  PointAtRow(row);
  sim_.MouseClick();
  EXPECT_FALSE(peer_.WaitFor({"\"unquelch\""}).empty()) << "the click did not resume the call";

  // A double-click hangs up.
  PointAtRow(row);
  sim_.MouseDblClick();
  EXPECT_FALSE(peer_.WaitFor({"\"hangup\""}).empty()) << "the double-click did not hang up";
  EXPECT_TRUE(e2e::PumpUntil([&] { return RemoteOf(row).empty(); }));
}

TEST_F(CallsE2e, ABusyFarEndSaysSoAndSoundsTheBusyTone) {
  frame_->extensionCombo->SetFocus();
  e2e::Pump();
  sim_.Text("2001");
  sim_.Char(WXK_RETURN);
  ASSERT_FALSE(peer_.WaitFor({"\"call_new\""}).empty()) << "the dial did not reach the peer";
  ASSERT_TRUE(RowShows(0, "ring out")) << StateOf(0);
  peer_.Send(R"({"cmd": "busy"})");
  ASSERT_TRUE(RowShows(0, "busy")) << StateOf(0);
  EXPECT_TRUE(RemoteOf(0).Contains("busy")) << RemoteOf(0);
  e2e::Screenshot("busy");
  // 480 Hz + 620 Hz on the normal output, after the ring-back.
  EXPECT_TRUE(e2e::PumpUntil([] {
    return e2e::HoldsTone(e2e::ReadSamples(e2e::OutputFile()), 480, 620);
  })) << "no busy tone in the output";
}

TEST_F(CallsE2e, IntercomCallWithThePasswordAnswersItselfAfterTheTone) {
  CallIn(R"(, "number": "letmein", "context": "intercom")");
  ASSERT_FALSE(peer_.WaitFor({"\"answered\""}).empty()) << "the intercom did not answer itself";
  ASSERT_GE(RowShowing("active"), 0);
  EXPECT_TRUE(frame_->speakerMode);
  // The intercom tone (220 Hz + 480 Hz) sounded on the ring device.
  EXPECT_TRUE(e2e::PumpUntil([] {
    return e2e::HoldsTone(e2e::ReadSamples(e2e::RingFile()), 220, 480);
  })) << "no intercom tone in the ring output";
}

TEST_F(CallsE2e, IntercomCallWithAWrongPasswordKeepsRinging) {
  CallIn(R"(, "number": "guess", "context": "intercom")");
  const int row = RowShowing("ring in");
  ASSERT_GE(row, 0);
  e2e::PumpUntil([] { return false; }, 1500);
  EXPECT_EQ(StateOf(row), "ring in");
  EXPECT_FALSE(frame_->speakerMode);
}

TEST_F(CallsE2e, PushToTalkFollowsTheRealCtrlKey) {
  ASSERT_TRUE(frame_->ProcessCommand(XRCID("PTT")));
  EXPECT_EQ(frame_->GetStatusBar()->GetStatusText(1), "MUTE");
  ASSERT_EQ(std::system("xdotool keydown ctrl"), 0);
  EXPECT_TRUE(e2e::PumpUntil([&] { return frame_->GetStatusBar()->GetStatusText(1) == "TALK"; }));
  ASSERT_EQ(std::system("xdotool keyup ctrl"), 0);
  EXPECT_TRUE(e2e::PumpUntil([&] { return frame_->GetStatusBar()->GetStatusText(1) == "MUTE"; }));
}

// Bytes that are no text, from the real engine: a caller's name and
// number and a TEXT frame in the call. The window shows valid text, trips
// no toolkit check (the test main fails on any) and takes the next call.
TEST_F(CallsE2e, BytesThatAreNoTextNeitherStopNorGarbleTheWindow) {
  const char* kBad[] = {"f4908080", "eda080", "c0af", "e282", "80bf", "e9"};
  for (const char* hex : kBad) {
    peer_.Send(std::string(R"({"cmd": "call", "to": "alice", "name": {"hex": "41)") + hex +
               R"(42"}, "num": {"hex": "32)" + hex + R"(31"}})");
    const int row = RowShowing("ring in");
    ASSERT_GE(row, 0) << hex;
    const wxString remote = RemoteOf(row);
    EXPECT_TRUE(utf8::IsValid(utf8::Encode(remote)) && remote == utf8::OneLine(remote))
        << hex << ": " << remote;
    EXPECT_TRUE(remote.StartsWith("A")) << hex << ": " << remote;
    peer_.Send(std::string(R"({"cmd": "send", "type": "TEXT", "subclass": 0, "payload_hex": "58)") +
               hex + R"(59"})");
    e2e::PumpUntil([] { return false; }, 300);
    const wxString status = frame_->GetStatusBar()->GetStatusText(0);
    EXPECT_TRUE(utf8::IsValid(utf8::Encode(status)) && status == utf8::OneLine(status))
        << hex << ": " << status;
    peer_.Send(R"({"cmd": "hangup"})");
    ASSERT_TRUE(e2e::PumpUntil([&] { return Free(row); })) << hex;
  }
  CallIn("");
  const int row = RowShowing("ring in");
  ASSERT_GE(row, 0) << "the next call does not ring";
  EXPECT_TRUE(RemoteOf(row).StartsWith("Front Desk <2001>")) << RemoteOf(row);
}

}  // namespace
