// Keys typed in the main window, with the real keyboard: digits to the
// Extension box or as DTMF into a call, Enter dials, Escape hangs up, the
// menu accelerators open the dialogs; and the window's geometry kept across
// restarts in the settings file.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/fileconf.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include <functional>
#include <memory>
#include <string>

#include "calls/CallList.h"
#include "gui/harness.h"
#include "tests/gui/calls/CallStates.h"

namespace {

using namespace call_states;

// Fixture for the key tests: each one starts with a built frame, the focus on the Dial button and
// an empty record of engine calls. Keys go through sim_ to whatever window has the focus, and the
// result is read back from the frame or from harness::ArgsOf.
class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    // The settings file and the application's fields are in place before the frame is built from
    // them.
    harness::WriteSettingsFile(
        "[Prefs]\nDefaultAccount=office\n[Accounts/office]\nHost=127.0.0.1\nUsername=u\n"
        "Password=p\n");
    wxGetApp().nCalls = 2;
    wxGetApp().defaultAccount = "office";
    frame_ = harness::BuildFrame();
    frame_->Raise();
    FocusDialButton();
    // Drops what building the frame recorded, so that entry [0] of a record is the first call the
    // test itself caused.
    fake::clear();
  }
  void TearDown() override { harness::CloseFrame(); }

  // The focus arrives through the event loop, hence the wait. A failed ASSERT leaves only this
  // helper: the failure is recorded, but the calling test runs on.
  void FocusDialButton() {
    wxWindow* dial = frame_->panel->FindWindow("Dial");
    ASSERT_NE(dial, nullptr);
    dial->SetFocus();
    ASSERT_TRUE(harness::PumpUntil([&] { return wxWindow::FindFocus() == dial; }, 10000));
  }
  // Sends a real key press and pumps once. The effect may come later than that one pump, so tests
  // wait for it with PumpUntil.
  void Type(int key, int modifiers = wxMOD_NONE) {
    // The simulator presses keys, not characters: '*' and '#' are Shift
    // with 8 and 3 on the display's US keyboard.
    if (key == '*') key = '8', modifiers |= wxMOD_SHIFT;
    // A '*' has become '8' by now, so at most one of the two rewrites applies. Shift is added to
    // the caller's modifiers, not put in their place.
    if (key == '#') key = '3', modifiers |= wxMOD_SHIFT;
    sim_.Char(key, modifiers);
    harness::Pump();
  }
  // Sets up a running call without dialling: the event tells the frame, and set_selected_call
  // makes the fake engine agree on which call is selected. Both are needed, since Escape and
  // digits act on a selected call.
  void Talk(int call) {
    iaxc_event e{};
    e.type = IAXC_EVENT_STATE;
    e.ev.call = Make(call, A | C | S, IAXC_FORMAT_ULAW, "200", "Bob");
    frame_->HandleIAXEvent(&e);
    fake::set_selected_call(call);
  }
  wxString Extension() { return frame_->extensionCombo->GetValue(); }

  MyFrame* frame_ = nullptr;
  wxUIActionSimulator sim_;
};

TEST_F(KeyboardTest, DigitsGoToTheExtensionBoxAndEnterDials) {
  // The focus is on the Dial button, not in the box, and the digits must reach the box all the
  // same.
  for (int key : {'5', '0', '1', '*', '#'}) Type(key);
  ASSERT_TRUE(harness::PumpUntil([&] { return Extension() == "501*#"; }, 10000)) << Extension();
  EXPECT_TRUE(harness::ArgsOf("iaxc_send_dtmf").empty()) << "no call: no DTMF";
  Type(WXK_RETURN);
  ASSERT_TRUE(harness::PumpUntil([] { return !harness::ArgsOf("iaxc_call").empty(); }, 10000));
  // Searches for the number as a part of the first argument, which may hold more than the number
  // typed.
  EXPECT_NE(harness::ArgsOf("iaxc_call")[0][0].find("501*#"), std::string::npos)
      << harness::ArgsOf("iaxc_call")[0][0];
  // Dialling empties the box, so a second Enter has no old number to dial again.
  EXPECT_EQ(Extension(), "");
}

TEST_F(KeyboardTest, DuringACallDigitsAreDtmfAndEscapeHangsUp) {
  Talk(1);
  // Focused again after the event, so that the digits are typed outside the box whatever the event
  // did to the focus.
  FocusDialButton();
  Type('7');
  Type('#');
  // One engine call per key: '7' and '#' must give two records, not one record with both.
  ASSERT_TRUE(
      harness::PumpUntil([] { return harness::ArgsOf("iaxc_send_dtmf").size() == 2; }, 10000));
  EXPECT_EQ(harness::ArgsOf("iaxc_send_dtmf")[0][0], "7");
  EXPECT_EQ(harness::ArgsOf("iaxc_send_dtmf")[1][0], "#");
  EXPECT_EQ(Extension(), "") << "DTMF digits stay out of the Extension box";
  // The status bar shows the latest tone only, not the row of tones sent so far.
  EXPECT_EQ(frame_->GetStatusBar()->GetStatusText(0), "DTMF #");
  Type(WXK_ESCAPE);
  EXPECT_TRUE(
      harness::PumpUntil([] { return harness::ArgsOf("iaxc_dump_call").size() == 1; }, 10000));
}

TEST_F(KeyboardTest, TheExtensionBoxTypesAsUsualAndEscapeWithoutACallDoesNothing) {
  frame_->extensionCombo->SetFocus();
  harness::Pump();
  Type('4');
  Type('2');
  ASSERT_TRUE(harness::PumpUntil([&] { return Extension() == "42"; }, 10000)) << Extension();
  EXPECT_TRUE(harness::ArgsOf("iaxc_send_dtmf").empty());
  FocusDialButton();
  // With -1 no call is selected, so Escape finds nothing to hang up.
  fake::set_selected_call(-1);
  Type(WXK_ESCAPE);
  // A call that must not happen can't be waited for. This pump, after the one in Type, gives the
  // key its time to act before the record is checked.
  harness::Pump();
  EXPECT_TRUE(harness::ArgsOf("iaxc_dump_call").empty());
}

TEST_F(KeyboardTest, AcceleratorOpensPreferences) {
  // Must exist before the key is typed, so that the dialog the key opens is recorded in it.
  harness::ModalRecorder dialogs;
  Type('P', wxMOD_CONTROL | wxMOD_SHIFT);
  ASSERT_TRUE(harness::PumpUntil([&] { return !dialogs.shown.empty(); }, 10000))
      << "Ctrl+Shift+P opened nothing";
  EXPECT_TRUE(dialogs.shown[0].title.Contains("Preferences")) << dialogs.shown[0].title;
  // Only Preferences is opened by its keys; for these items it is enough that the menu entry
  // exists and carries an accelerator.
  for (const char* item : {"Accounts", "Devices", "Prefs", "Directory", "History", "Help"}) {
    const wxMenuItem* menu = frame_->GetMenuBar()->FindItem(XRCID(item));
    ASSERT_NE(menu, nullptr) << item;
    // GetAccel hands over a new entry that the caller must delete, or null if the item has none;
    // the unique_ptr takes care of both.
    EXPECT_NE(std::unique_ptr<wxAcceleratorEntry>(menu->GetAccel()), nullptr)
        << item << " has no accelerator";
  }
}

// In a call the Extension box takes no digits: they go out as tones, as
// keypad clicks do, and Escape in the box hangs up.
TEST_F(KeyboardTest, InACallTheExtensionBoxSendsTonesAndEscapeHangsUp) {
  Talk(1);
  frame_->extensionCombo->SetFocus();
  harness::Pump();
  Type('4');
  Type('#');
  ASSERT_TRUE(
      harness::PumpUntil([] { return harness::ArgsOf("iaxc_send_dtmf").size() == 2; }, 10000));
  EXPECT_EQ(harness::ArgsOf("iaxc_send_dtmf")[1][0], "#");
  // The click is a hand-made event sent to the frame, handled before ProcessWindowEvent returns.
  // That is why the third tone can be checked at once, without pumping.
  wxCommandEvent click(wxEVT_BUTTON, XRCID("KP7"));
  click.SetEventObject(frame_->panel->FindWindow("KP7"));
  frame_->ProcessWindowEvent(click);
  EXPECT_EQ(harness::ArgsOf("iaxc_send_dtmf").size(), 3u);
  // Lets any text still on its way reach the box, so that the empty box below means something.
  harness::Pump();
  EXPECT_EQ(Extension(), "") << "no digit left for the next Enter to dial";
  Type(WXK_ESCAPE);
  EXPECT_TRUE(
      harness::PumpUntil([] { return harness::ArgsOf("iaxc_dump_call").size() == 1; }, 10000));
  // Idle again: keypad clicks compose a number.
  fake::set_selected_call(-1);
  iaxc_event e{};
  e.type = IAXC_EVENT_STATE;
  // A state of 0 ends the call for the frame, as the -1 above does for the fake engine. The same
  // click event, sent again, must now put "7" in the box.
  e.ev.call = Make(1, 0, 0, "", "");
  frame_->HandleIAXEvent(&e);
  frame_->ProcessWindowEvent(click);
  EXPECT_EQ(Extension(), "7");
}

// A call ringing in: the Dial button reads "Answer", and Enter (with nothing
// typed), the button and Enter on its row answer it, never reject it.
TEST_F(KeyboardTest, EnterAndTheDialButtonAnswerARingingCall) {
  wxButton* dial = dynamic_cast<wxButton*>(frame_->panel->FindWindow("Dial"));
  ASSERT_NE(dial, nullptr);
  // Read before any call rings, to compare with the label after each answer.
  const wxString idle = dial->GetLabel();
  // Ways to answer, each run against a freshly ringing call 1. The lambdas hold references to
  // locals of this test, so they must not outlive it.
  const struct {
    const char* how;
    std::function<void()> act;
  } ways[] = {
      {"Enter in the box",
       [&] {
         frame_->extensionCombo->SetFocus();
         harness::Pump();
         Type(WXK_RETURN);
       }},
      {"Enter on the Dial button",
       [&] {
         FocusDialButton();
         Type(WXK_RETURN);
       }},
      {"the Dial button with a number typed",
       [&] {
         // ChangeValue sets the text without sending a text event. The click must answer the call
         // although a number stands ready to be dialled.
         frame_->extensionCombo->ChangeValue("600");
         wxCommandEvent click(wxEVT_BUTTON, dial->GetId());
         click.SetEventObject(dial);
         dial->ProcessWindowEvent(click);
       }},
      {"Enter on the row",
       [&] {
         wxListEvent activate(wxEVT_LIST_ITEM_ACTIVATED, frame_->calls->GetId());
         activate.SetEventObject(frame_->calls);
         // Rows are numbered as the calls are: row 1 is call 1.
         activate.m_itemIndex = 1;
         frame_->calls->ProcessWindowEvent(activate);
       }},
  };
  for (const auto& way : ways) {
    iaxc_event e{};
    e.type = IAXC_EVENT_STATE;
    e.ev.call = Make(1, A | R, IAXC_FORMAT_ULAW, "200", "Bob");
    frame_->HandleIAXEvent(&e);
    EXPECT_EQ(dial->GetLabel(), "Answer") << way.how;
    // Cleared after the ring has been handled, so that only what the action does is on record.
    fake::clear();
    way.act();
    EXPECT_TRUE(
        harness::PumpUntil([] { return !harness::ArgsOf("iaxc_select_call").empty(); }, 5000))
        << way.how;
    // The EXPECT above doesn't stop the test, and indexing an empty record would be out of range.
    if (!harness::ArgsOf("iaxc_select_call").empty()) {
      EXPECT_EQ(harness::ArgsOf("iaxc_select_call")[0][0], "1") << way.how;
    }
    EXPECT_TRUE(harness::ArgsOf("iaxc_dump_call").empty()) << way.how;
    EXPECT_TRUE(harness::ArgsOf("iaxc_reject_call").empty()) << way.how;
    EXPECT_TRUE(harness::ArgsOf("iaxc_call").empty()) << way.how << " dials nothing";
    // The answered state is fed in by hand, after which the label must be the idle one again. It
    // also readies call 1 to ring anew in the next round.
    e.ev.call = Make(1, A | C | S, IAXC_FORMAT_ULAW, "200", "Bob");
    frame_->HandleIAXEvent(&e);
    EXPECT_EQ(dial->GetLabel(), idle) << "answered: " << way.how;
    // Takes away the "600" of the third way, which would otherwise stand in the box for the next
    // round.
    frame_->extensionCombo->ChangeValue("");
  }
}

// Hold with no call selected resumes the one on hold; so does Enter on its row.
TEST_F(KeyboardTest, AHeldCallResumesFromTheKeyboard) {
  Talk(1);
  wxCommandEvent hold(wxEVT_BUTTON, XRCID("Hold"));
  frame_->ProcessWindowEvent(hold);
  // Exactly one quelch, with the call's number as its first argument.
  EXPECT_EQ(harness::ArgsOf("iaxc_quelch"), (std::vector<std::vector<std::string>>{{"1", "1"}}));
  fake::set_selected_call(-1);
  iaxc_event e{};
  e.type = IAXC_EVENT_STATE;
  // The call goes on but is no longer selected: this state lacks the S that Talk sets, matching
  // the -1 given to the fake engine.
  e.ev.call = Make(1, A | C, IAXC_FORMAT_ULAW, "200", "Bob");
  frame_->HandleIAXEvent(&e);
  fake::clear();
  // The same Hold event now does the reverse: with nothing selected it must find call 1 by itself,
  // unquelch it and select it.
  frame_->ProcessWindowEvent(hold);
  EXPECT_EQ(harness::ArgsOf("iaxc_unquelch"), (std::vector<std::vector<std::string>>{{"1"}}));
  EXPECT_EQ(harness::ArgsOf("iaxc_select_call"), (std::vector<std::vector<std::string>>{{"1"}}));
  fake::set_selected_call(-1);  // on hold once more
  // Without this the first resume's iaxc_select_call would still be on record, and the comparison
  // with a single entry below would fail.
  fake::clear();
  wxListEvent activate(wxEVT_LIST_ITEM_ACTIVATED, frame_->calls->GetId());
  activate.SetEventObject(frame_->calls);
  activate.m_itemIndex = 1;
  frame_->calls->ProcessWindowEvent(activate);
  EXPECT_EQ(harness::ArgsOf("iaxc_select_call"), (std::vector<std::vector<std::string>>{{"1"}}))
      << "Enter on the held row resumes it";
  EXPECT_TRUE(harness::ArgsOf("iaxc_dump_call").empty());
}

// Enter dials from the Extension box after each dialog has been opened and
// closed with the keyboard, as a user does.
TEST_F(KeyboardTest, EnterDialsAfterEveryDialog) {
  for (const char* item : {"Accounts", "Directory", "Devices", "Prefs", "About", "History"}) {
    fake::clear();
    frame_->extensionCombo->SetFocus();
    harness::Pump();
    // "20" goes in before the dialog and "1" after it. Only "201" shows that the box kept its text
    // and that typing goes on at its end; a box left with its text selected would read "1".
    Type('2');
    Type('0');
    ASSERT_TRUE(harness::PumpUntil([&] { return Extension() == "20"; }, 10000)) << item;
    // Closed from inside its modal loop by the keyboard, once it is up.
    wxTimer closer;
    // Counts timer ticks: the first two press Escape, and from the third on the modal dialogs are
    // ended directly.
    int tries = 0;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (++tries < 3) return sim_.Char(WXK_ESCAPE);
      // A dialog that takes no Escape (Preferences) closes as its Cancel does.
      for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) d->EndModal(wxID_CANCEL);
      // Matches the bool that sim_.Char returns above, as the lambda's return type is deduced from
      // both; the result itself isn't used.
      return true;
    });
    // Repeats until stopped: Escape after about 600 and 1200 ms, EndModal after about 1800 ms.
    closer.Start(600);
    wxCommandEvent open(wxEVT_MENU, XRCID(item));
    // A modal dialog keeps this call from returning until it is closed, so the timer has to be
    // running beforehand and is stopped right after.
    frame_->ProcessWindowEvent(open);
    closer.Stop();
    harness::Pump();
    ASSERT_TRUE(
        harness::PumpUntil([&] { return wxWindow::FindFocus() == frame_->extensionCombo; }, 10000))
        << "the focus comes back to the box after " << item;
    Type('1');
    ASSERT_TRUE(harness::PumpUntil([&] { return Extension() == "201"; }, 10000))
        << "after " << item << " typing reaches the box: " << Extension();
    Type(WXK_RETURN);
    EXPECT_TRUE(harness::PumpUntil([] { return !harness::ArgsOf("iaxc_call").empty(); }, 5000))
        << "Enter did not dial after " << item;
    EXPECT_EQ(Extension(), "") << item;
    // Leaves the box empty even if this round's Enter failed, so that the next one starts from
    // "20" again.
    frame_->extensionCombo->ChangeValue("");
  }
}

// Fixture for the window's size and position. It builds no frame in SetUp, because each test
// decides what the settings file holds before the window reads it.
class GeometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    wxGetApp().nCalls = 2;
    harness::WriteSettingsFile("");  // no geometry kept from before
  }
  void TearDown() override { harness::CloseFrame(); }
  // Closes the window as the user does and builds it again.
  MyFrame* Restart(MyFrame* frame) {
    // Top-level windows are deleted later, from the event loop, hence the pump before a new one is
    // built. The old pointer is dead afterwards: callers must go on with the returned one.
    frame->Close(true);
    harness::Pump();
    wxGetApp().frame = nullptr;
    return harness::BuildFrame();
  }
};

TEST_F(GeometryTest, SizeAndPositionSurviveARestart) {
  MyFrame* frame = harness::BuildFrame();
  // Taken relative to the built size, so the wanted size differs from the default and can't be met
  // by a restart that restored nothing.
  const wxSize wanted = frame->GetSize() + wxSize(120, 90);
  frame->SetSize(wanted);
  frame->Move(140, 110);
  ASSERT_TRUE(harness::PumpUntil([&] { return frame->GetSize() == wanted; }, 10000));
  // The result is not checked: a window manager may place the window a little elsewhere, which the
  // 40 pixels of tolerance below allow for.
  harness::PumpUntil([&] { return frame->GetPosition() == wxPoint(140, 110); }, 3000);
  frame = Restart(frame);
  harness::PumpUntil([&] { return frame->GetSize() == wanted; }, 10000);
  EXPECT_EQ(frame->GetSize(), wanted);
  EXPECT_NEAR(frame->GetPosition().x, 140, 40);
  EXPECT_NEAR(frame->GetPosition().y, 110, 40);
  // The caller owns the configuration object. A missing key reads as 0, which can't equal the
  // wanted width.
  std::unique_ptr<wxFileConfig> config(theApp::getConfig());
  EXPECT_EQ(config->Read("/Window/default/Width", 0L), wanted.x);
}

TEST_F(GeometryTest, BrokenOrOffScreenGeometryLeavesTheBuiltWindow) {
  MyFrame* frame = harness::BuildFrame();
  // The size with no geometry kept, as the yardstick for the broken settings below.
  const wxSize built = frame->GetSize();
  harness::CloseFrame();
  wxGetApp().frame = nullptr;
  // Written after the frame is closed, so that nothing the closing window saves can replace these
  // values. They cover a position off any screen, a negative width and a height that is no number.
  harness::WriteSettingsFile(
      "[Window]\nX=99999\nY=-99999\n[Window/default]\nWidth=-5\nHeight=banana\n");
  frame = harness::BuildFrame();
  EXPECT_EQ(frame->GetSize(), built);
  EXPECT_LT(frame->GetPosition().x, 2000);
  harness::CloseFrame();
  wxGetApp().frame = nullptr;
  harness::WriteSettingsFile("[Window/default]\nWidth=10\nHeight=10\n");  // below the minimum
  frame = harness::BuildFrame();
  // A kept size of 10 by 10 must not make the window smaller than its own minimum.
  EXPECT_GE(frame->GetSize().x, frame->GetMinSize().x);
  EXPECT_GE(frame->GetSize().y, frame->GetMinSize().y);
}

}  // namespace
