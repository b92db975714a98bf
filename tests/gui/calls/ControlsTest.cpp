// The main window's controls and menu commands against the engine test
// double, driven through the real widgets where the user would.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/textdlg.h>
#include <wx/tglbtn.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "accounts/AccountSecurity.h"
#include "accounts/AccountsDialog.h"
#include "audio/DevicesDialog.h"
#include "audio/PushToTalk.h"
#include "calls/CallList.h"
#include "directory/DirectoryDialog.h"
#include "frame/About.h"
#include "gui/harness.h"
#include "kalvane_version.h"
#include "prefs/PrefsDialog.h"

namespace {

using Args = std::vector<std::vector<std::string>>;

// Two accounts, with work as the default, so a test can tell a number sent through the default
// account from one that names its account, as home/77 does. Desk and Ghost hold Phone Book names
// in quotes, one with an entry and one without.
const char* kSettings =
    "[Prefs]\nDefaultAccount=work\n"
    "[Accounts/home]\nHost=home.example\nUsername=bob\nPassword=pw\n"
    "[Accounts/work]\nHost=pbx.example\nUsername=alice\nPassword=s3cret\n"
    // Values that begin with a quote are stored quoted and escaped.
    "[OT/0]\nName=Desk\nExtension=\"\\\"Front Desk\\\"\"\n"
    "[OT/1]\nName=Ghost\nExtension=\"\\\"Nobody\\\"\"\n"
    "[OT/2]\nName=\nExtension=home/77\n"
    "[OT/11]\nName=Hidden\nExtension=11\n"
    "[PhoneBook/Front Desk]\nExtension=2001\n"
    "[PhoneBook/Lab]\nExtension=home/3003\n";

// Gives each test a newly built main window over the settings above and an engine double with an
// empty record. Tests act through Click and Menu, then compare the recorded engine calls and the
// status bar.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    // Written before the window is built, so that it starts from these accounts and entries.
    harness::WriteSettingsFile(kSettings);
    // Program-wide state outlives a test, and the account choice test changes it, so it is set
    // again here.
    wxGetApp().defaultAccount = "work";
    wxGetApp().nCalls = 2;
    frame_ = harness::BuildFrame();
    // Simulated clicks go to whatever window lies under the pointer, so the frame has to be on
    // top.
    frame_->Raise();
    harness::Pump();
    // Drops the engine calls made during start-up, so the exact argument lists in the tests hold
    // just what the test caused.
    fake::clear();
  }
  void TearDown() override {
    // The toolkit deletes a top-level window later, from its event loop, so the pump below lets
    // that happen before the next test builds its own.
    frame_->Destroy();
    wxGetApp().frame = nullptr;
    harness::Pump();
  }

  template <typename T = wxWindow>
  T* Control(const char* name) {
    // Searches the current panel by window name on each call, so it still finds the right control
    // after a layout switch. The result is null if the name is missing or the control is of
    // another type.
    return dynamic_cast<T*>(frame_->panel->FindWindow(name));
  }
  // Moves the real pointer to the middle of the control and presses there, so a hidden or covered
  // control would not react. A missing control fails the test but ends only this helper.
  void Click(const char* name) {
    wxWindow* w = Control(name);
    ASSERT_NE(w, nullptr) << name;
    // The move is processed before the press, so that the control already knows the pointer is
    // over it.
    sim_.MouseMove(w->GetScreenRect().GetPosition() + w->GetSize() / 2);
    harness::Pump();
    sim_.MouseClick();
    harness::Pump();
  }
  void Menu(const char* item) {
    // Sends the command as if the item had been chosen, without opening the menu; a checkable item
    // is toggled on the way. It returns false when the menu bar has no such item.
    ASSERT_TRUE(frame_->ProcessCommand(XRCID(item))) << item;
    harness::Pump();
  }
  // Field 0 holds passing messages, field 1 the microphone mode and field 2 the default account's
  // registration.
  wxString Field(int n) { return frame_->GetStatusBar()->GetStatusText(n); }

  MyFrame* frame_ = nullptr;
  wxUIActionSimulator sim_;
};

TEST_F(ControlsTest, KeypadComposesAndSendsDtmf) {
  Click("KP5");
  Click("KPSTAR");
  // Each key both sends its tone and adds its character to the Extension box, so 5 and then star
  // leave "5*" there.
  EXPECT_EQ(harness::ArgsOf("iaxc_send_dtmf"), (Args{{"5"}, {"*"}}));
  EXPECT_EQ(frame_->extensionCombo->GetValue(), "5*");
  EXPECT_EQ(Field(0), "DTMF *");
  // The timer clears the message about three seconds after the last reset.
  EXPECT_TRUE(harness::PumpUntil([&] { return Field(0).empty(); }, 15000));
}

TEST_F(ControlsTest, DirectoryControlsFilledFromTheSettings) {
  for (int i = 0; i < 3; ++i) frame_->ShowDirectoryControls();  // refreshes add nothing
  ASSERT_EQ(frame_->accountChoice->GetCount(), 2u);
  EXPECT_EQ(frame_->accountChoice->GetString(0), "home");
  // The selection follows the default account, not the list order, in which home comes first.
  EXPECT_EQ(frame_->accountChoice->GetStringSelection(), "work");
  const wxArrayString book = frame_->extensionCombo->GetStrings();
  // The temporary vector lives until the end of the statement, long enough for the array to copy
  // its two strings.
  EXPECT_EQ(book, wxArrayString(2, std::vector<wxString>{"Front Desk", "Lab"}.data()));
  EXPECT_EQ(Control("0")->GetLabel(), "Desk");
  // The tooltip shows the Extension as read back, with the escapes removed but its own quotes
  // kept.
  EXPECT_EQ(Control("0")->GetToolTipText(), "\"Front Desk\"");
  // An empty Name falls back to OT and the button number plus one: button 2 reads OT3.
  EXPECT_EQ(Control("2")->GetLabel(), "OT3") << "numbered from 1";
  // No group OT/3 exists, so the button stays blank and has no tooltip.
  EXPECT_EQ(Control("3")->GetLabel(), "");
  EXPECT_EQ(Control("3")->GetToolTip(), nullptr);

  // Removing an entry and an account, then refreshing.
  harness::WriteSettingsFile(
      "[Accounts/work]\nHost=pbx.example\n[OT/2]\nName=\n[PhoneBook/Lab]\nExtension=1\n");
  // Text the user is still typing must survive a refresh that rebuilds the list beneath it.
  frame_->extensionCombo->ChangeValue("typed");
  frame_->ShowDirectoryControls();
  EXPECT_EQ(frame_->accountChoice->GetCount(), 1u);
  // This button had a label and a tooltip before its group was removed, so a refresh has to clear
  // as well as fill.
  EXPECT_EQ(Control("0")->GetLabel(), "");
  EXPECT_EQ(Control("0")->GetToolTip(), nullptr);
  EXPECT_EQ(Control("2")->GetToolTip(), nullptr) << "empty Extension: no tooltip";
  EXPECT_EQ(frame_->extensionCombo->GetCount(), 1u);
  EXPECT_EQ(frame_->extensionCombo->GetValue(), "typed");
}

TEST_F(ControlsTest, OneTouchResolvesPhoneBookNames) {
  Click("0");  // "Front Desk" in quotes: the entry's extension
  Click("1");  // a quoted name of a missing entry dials nothing
  Click("2");  // an account and number
  // Three clicks give two calls. The entry's 2001 names no account and goes through work; home/77
  // picks bob's login and host.
  EXPECT_EQ(harness::ArgsOf("iaxc_call"),
            (Args{{"alice:s3cret@pbx.example/2001"}, {"bob:pw@home.example/77"}}));
}

TEST_F(ControlsTest, DialResolvesTheExtensionBoxAndEmptiesIt) {
  // Here a Phone Book name is typed without quotes. Lab resolves to home/3003, so the account
  // comes from the entry and not from the default.
  const std::pair<const char*, const char*> cases[] = {
      {"Front Desk", "alice:s3cret@pbx.example/2001"},
      {"Lab", "bob:pw@home.example/3003"},
      {"2001", "alice:s3cret@pbx.example/2001"},
      {"home/5", "bob:pw@home.example/5"}};
  for (const auto& [text, dialled] : cases) {
    // Empties the record for each row, so the comparison sees one call and not those of earlier
    // rows.
    fake::clear();
    frame_->extensionCombo->ChangeValue(text);
    Click("Dial");
    EXPECT_EQ(harness::ArgsOf("iaxc_call"), (Args{{dialled}})) << text;
    EXPECT_EQ(frame_->extensionCombo->GetValue(), "") << text;
  }
  fake::clear();
  Click("Dial");  // an empty box dials nothing
  EXPECT_TRUE(fake::calls("iaxc_call").empty());
}

TEST_F(ControlsTest, OverlongDialStringIsRefusedNotCut) {
  frame_->extensionCombo->ChangeValue(std::string(250, '9'));
  Click("Dial");
  EXPECT_TRUE(fake::calls("iaxc_call").empty());
  EXPECT_TRUE(Field(0).Contains("255")) << Field(0);
  // The refused string contains the password, so the message must not quote it.
  EXPECT_FALSE(Field(0).Contains("s3cret"));
}

TEST_F(ControlsTest, AccountChoiceChangesOnlyTheRunningProgram) {
  // Setting the selection from code sends no event, so the test builds the one a user's choice
  // would send.
  frame_->accountChoice->SetSelection(0);
  wxCommandEvent choose(wxEVT_CHOICE, XRCID("Account"));
  choose.SetString("home");
  choose.SetEventObject(frame_->accountChoice);
  frame_->accountChoice->GetEventHandler()->ProcessEvent(choose);
  EXPECT_EQ(wxGetApp().defaultAccount, "home");
  frame_->extensionCombo->ChangeValue("42");
  Click("Dial");
  EXPECT_EQ(harness::ArgsOf("iaxc_call"), (Args{{"bob:pw@home.example/42"}}));
  // The settings file still names work: the choice lasts for this run and is not saved.
  EXPECT_NE(harness::ReadSettingsFile().find("DefaultAccount=work"), std::string::npos);
}

TEST_F(ControlsTest, TransferHoldHangupActOnTheSelectedCall) {
  // Answers each modal dialog with OK and records it, so the test does not block waiting for a
  // user.
  harness::ModalRecorder dialogs(wxID_OK);
  // Runs while the dialog is up, before OK is returned, so the number is in place when the program
  // reads it.
  dialogs.onShow = [](wxDialog* d) {
    if (auto* entry = dynamic_cast<wxTextEntryDialog*>(d)) entry->SetValue("3003");
  };
  // -1 stands for no selected call.
  fake::set_selected_call(-1);
  Click("Transfer");
  Click("Hold");
  EXPECT_TRUE(dialogs.shown.empty()) << "no selected call: no dialog";
  EXPECT_TRUE(fake::calls("iaxc_quelch").empty());

  fake::set_selected_call(1);
  Click("Transfer");
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].title, "Transfer Call 2") << "numbered from 1, as the rows";
  // The engine receives the index counted from 0, while the title above counts from 1.
  EXPECT_EQ(harness::ArgsOf("iaxc_blind_transfer_call"), (Args{{"1", "3003"}}));
  Click("Hold");
  EXPECT_EQ(harness::ArgsOf("iaxc_quelch"), (Args{{"1", "1"}}));
  // Holding a call outside a conference also deselects it; the next test shows that a conference
  // leg stays selected.
  EXPECT_EQ(harness::ArgsOf("iaxc_select_call"), (Args{{"-1"}}));
  Click("Hangup");
  EXPECT_EQ(fake::calls("iaxc_dump_call").size(), 1u);
}

// Follows one call through conference, hold and resume, playing the engine's part by reporting
// each new state by hand. The double does not change call states itself, so the button's label
// depends on these reports.
TEST_F(ControlsTest, HoldTogglesTheSelectedCallAndReadsResumeWhileItIsHeld) {
  constexpr int A = IAXC_CALL_STATE_ACTIVE, O = IAXC_CALL_STATE_OUTGOING,
                C = IAXC_CALL_STATE_COMPLETE, S = IAXC_CALL_STATE_SELECTED,
                H = IAXC_CALL_STATE_HELD, K = IAXC_CALL_STATE_CONFERENCE;
  // Hands a state event straight to the frame's handler, then lets the widgets catch up before
  // anything is checked.
  auto report = [this](int call, int state) {
    iaxc_event e = fake::state_event(call, state, "2001", "pbx");
    frame_->HandleIAXEvent(&e);
    harness::Pump();
  };
  auto* hold = Control<wxButton>("Hold");
  ASSERT_NE(hold, nullptr);
  // Two legs of a conference, the second selected.
  fake::set_selected_call(1);
  // Both calls carry the conference flag, which is what makes Hold leave the selection alone
  // further down.
  report(0, A | C | K);
  report(1, A | O | C | S | K);
  EXPECT_EQ(hold->GetLabel(), "Hold");
  Click("Hold");
  EXPECT_EQ(harness::ArgsOf("iaxc_quelch"), (Args{{"1", "1"}}));
  EXPECT_TRUE(fake::calls("iaxc_select_call").empty()) << "the other leg keeps talking";
  report(1, A | O | C | S | H);  // the engine: held, out of the conference
  // With the other leg held, this call is no longer in a conference, so its flag goes too.
  report(0, A | C);
  EXPECT_EQ(hold->GetLabel(), "Resume");
  EXPECT_TRUE(frame_->calls->GetItemText(1, 1).StartsWith("on hold"))
      << frame_->calls->GetItemText(1, 1);
  Click("Hold");
  EXPECT_EQ(harness::ArgsOf("iaxc_unquelch"), (Args{{"1"}}));
  // The record has not been cleared since the first Hold, so a count of one proves that Resume
  // added none.
  EXPECT_EQ(fake::calls("iaxc_quelch").size(), 1u) << "Resume does not hold again";
  report(1, A | O | C | S);
  EXPECT_EQ(hold->GetLabel(), "Hold");
  EXPECT_TRUE(frame_->calls->GetItemText(1, 1).StartsWith("active"));
  // Nothing selected, a call waiting on hold: Hold reads Resume and takes it back.
  fake::set_selected_call(-1);
  // Neither selected nor marked as held, yet an answered call left like this counts as waiting.
  report(1, A | O | C);
  EXPECT_EQ(hold->GetLabel(), "Resume");
  // Removes the earlier hold and resume calls, so what is found next comes from this click.
  fake::clear();
  Click("Hold");
  // Any recorded selection is enough here; the call number is not compared.
  EXPECT_NE(harness::ArgsOf("iaxc_select_call"), Args{}) << "resumed by selecting it";
}

TEST_F(ControlsTest, MuteSendsNothingAndSaysSoUntilUnmuted) {
  Menu("Mute");
  EXPECT_TRUE(frame_->GetMenuBar()->IsChecked(XRCID("Mute")));
  EXPECT_EQ(Field(1), "MUTED");
  // The item's check changes, but the mute keeps priority over what it would show and send.
  Menu("Silence");  // taken note of while muted
  EXPECT_EQ(Field(1), "MUTED");
  Menu("Mute");
  EXPECT_FALSE(frame_->GetMenuBar()->IsChecked(XRCID("Mute")));
  // The Silence setting made during the mute takes effect now, hence VOX and not an empty field.
  EXPECT_EQ(Field(1), "VOX");
  // Three commands give two pairs of engine calls: muting sends 0, Silence sends nothing while
  // muted, and unmuting sends 1 because Silence is checked.
  EXPECT_EQ(harness::ArgsOf("iaxc_set_silence_threshold"), (Args{{"0"}, {"1"}}));
  EXPECT_EQ(harness::ArgsOf("iaxc_set_audio_output"), (Args{{"0"}, {"0"}}));
}

// One mute state behind the menu item and the layouts' button, however it
// is changed, also across a layout switch.
TEST_F(ControlsTest, MuteButtonAndMenuItemStayInStep) {
  struct Step {
    const char* how;  // "menu", "button" or a layout to switch to
    // The state expected after the step, in the menu, the button and the status bar alike.
    bool muted;
  };
  // Each way of switching is used in both directions, and both layout changes happen while muted,
  // so a new panel has to take over the state.
  const Step steps[] = {{"button", true},  {"menu", false},  {"menu", true},    {"compact", true},
                        {"button", false}, {"button", true}, {"default", true}, {"menu", false}};
  for (const Step& step : steps) {
    const std::string how = step.how;
    if (how == "menu") {
      Menu("Mute");
    } else if (how == "button") {
      Click("Mute");
    } else {
      frame_->RePanel(how);
      harness::Pump();
    }
    // Looked up again after each step, because a layout switch can replace the button.
    auto* button = Control<wxToggleButton>("Mute");
    ASSERT_NE(button, nullptr) << how;
    EXPECT_EQ(button->GetToolTipText(), "Mute Microphone");
    EXPECT_EQ(frame_->GetMenuBar()->IsChecked(XRCID("Mute")), step.muted) << how;
    EXPECT_EQ(button->GetValue(), step.muted) << how << " in " << frame_->LayoutName();
    // Compares two truth values, since field 1 may hold other text when the microphone is not
    // muted.
    EXPECT_EQ(Field(1) == "MUTED", step.muted) << how << ": " << Field(1);
  }
}

TEST_F(ControlsTest, TheDefaultAccountsRegistrationStaysInTheStatusBar) {
  // Different return values give the two accounts different registration ids, 7 and 8, by which
  // the replies are told apart.
  fake::set_return("iaxc_register", 7);
  const int work = RegisterAccount("work", "alice", "s3cret", "pbx.example", AccountSecurity{});
  fake::set_return("iaxc_register", 8);
  const int home = RegisterAccount("home", "bob", "pw", "home.example", AccountSecurity{});
  ASSERT_EQ(RegisteredAccountName(work), "work");
  ASSERT_EQ(RegisteredAccountName(home), "home");
  // Builds a registration event from zeroed memory with just the id and reply code set, and passes
  // it to the frame as the engine's events are.
  auto reply = [this](int id, int code) {
    iaxc_event e{};
    e.type = IAXC_EVENT_REGISTRATION;
    e.ev.reg.id = id;
    e.ev.reg.reply = code;
    frame_->HandleIAXEvent(&e);
  };
  EXPECT_EQ(Field(2), "");
  reply(work, IAXC_REGISTRATION_REPLY_REJ);
  EXPECT_TRUE(Field(2).StartsWith(L"\u2717 Not registered: the server refused")) << Field(2);
  // Comes after the refusal on purpose: an accepted reply for home must not cover up that work is
  // not registered.
  reply(home, IAXC_REGISTRATION_REPLY_ACK);
  EXPECT_TRUE(Field(2).StartsWith(L"\u2717 Not registered"))
      << "another account's reply: " << Field(2);
  reply(work, IAXC_REGISTRATION_REPLY_ACK);
  EXPECT_EQ(Field(2), L"\u2713 Registered");
  // The mark stays in sight; the messages keep the room they had.
  wxRect field;
  ASSERT_TRUE(frame_->GetStatusBar()->GetFieldRect(2, field));
  // Room for the mark plus 8 pixels at least, and 80 pixels at most, so the message field is not
  // squeezed.
  EXPECT_GE(field.width, frame_->GetStatusBar()->GetTextExtent(L"\u2713").x + 8);
  EXPECT_LE(field.width, 80);
  // A message in field 0 and the timer that clears it leave field 2 alone.
  frame_->SetStatusText("Calling 2001", 0);
  // The condition never becomes true, so this just runs the event loop for the whole time given.
  harness::PumpUntil([] { return false; }, 300);
  EXPECT_EQ(Field(2), L"\u2713 Registered");
}

TEST_F(ControlsTest, SpeakerTogglesTheDevicePairs) {
  // A device's place in this list is its number: Handset 0, Desk 1, Bell 2.
  fake::set_devices({{"Handset", IAXC_AD_INPUT | IAXC_AD_OUTPUT},
                     {"Desk", IAXC_AD_INPUT | IAXC_AD_OUTPUT},
                     {"Bell", IAXC_AD_RING}},
                    0, 0, 2);
  theApp& app = wxGetApp();
  // The program keeps devices by name, so each switch has to find their numbers again.
  app.inputDevice = app.outputDevice = "Handset";
  app.speakerInputDevice = app.speakerOutputDevice = "Desk";
  app.ringDevice = "Bell";
  auto* speaker = Control<wxToggleButton>("Speaker");
  ASSERT_NE(speaker, nullptr) << "Speaker shows whether it is on";
  Click("Speaker");
  EXPECT_TRUE(frame_->speakerMode);
  EXPECT_TRUE(speaker->GetValue());
  Click("Speaker");
  EXPECT_FALSE(frame_->speakerMode);
  EXPECT_FALSE(speaker->GetValue());
  // Switching on selects Desk for input and output (1, 1) and switching off returns to Handset (0,
  // 0); the ring device stays 2 both times.
  EXPECT_EQ(harness::ArgsOf("iaxc_audio_devices_set"), (Args{{"1", "1", "2"}, {"0", "0", "2"}}));
}

TEST_F(ControlsTest, SliderPositionIsTheEngineLevel) {
  ASSERT_NE(frame_->outputSlider, nullptr);
  // The position travels in the event itself: 70 on the slider must reach the engine as 0.7.
  wxScrollEvent scroll(wxEVT_SCROLL_THUMBTRACK, XRCID("OutputSlider"), 70);
  scroll.SetEventObject(frame_->outputSlider);
  frame_->outputSlider->GetEventHandler()->ProcessEvent(scroll);
  EXPECT_EQ(harness::ArgsOf("iaxc_output_level_set"), (Args{{"0.7"}}));
}

TEST_F(ControlsTest, PushToTalkAndSilenceWithTheRealCtrlKey) {
  // Another window has the keyboard focus: the key is read all the same.
  auto* other = new wxFrame(nullptr, wxID_ANY, "elsewhere", wxPoint(700, 600), wxSize(200, 100));
  other->Show();
  other->Raise();
  other->SetFocus();
  harness::Pump();
  auto ctrl = [](bool down) {
    // Presses or releases the key for the whole display, not for one window, so each press needs
    // its release or later tests would run with Ctrl down. A result of 0 means the tool ran and
    // succeeded.
    ASSERT_EQ(std::system(down ? "xdotool keydown ctrl" : "xdotool keyup ctrl"), 0);
  };
  Menu("PTT");
  // Push-to-talk starts closed, since the key is not yet down.
  EXPECT_EQ(Field(1), "MUTE");
  EXPECT_TRUE(frame_->talk->Watching());
  ctrl(true);
  // The change does not come with the key press itself, so the test pumps events until the field
  // shows it.
  EXPECT_TRUE(harness::PumpUntil([&] { return Field(1) == "TALK"; }));
  Menu("Silence");  // no change while push-to-talk is on
  EXPECT_EQ(Field(1), "TALK");
  ctrl(false);
  EXPECT_TRUE(harness::PumpUntil([&] { return Field(1) == "MUTE"; }));
  Menu("PTT");  // off, with Silence checked
  // The Silence choice made during push-to-talk was remembered and applies once that mode ends.
  EXPECT_EQ(Field(1), "VOX");
  EXPECT_FALSE(frame_->talk->Watching());
  Menu("Silence");
  EXPECT_EQ(Field(1), "");
  const auto thresholds = harness::ArgsOf("iaxc_set_silence_threshold");
  // In order: push-to-talk on 0, key down -99, key up 0, push-to-talk off with Silence checked 1,
  // Silence off -99. The Silence command in between sent nothing.
  EXPECT_EQ(thresholds, (Args{{"0"}, {"-99"}, {"0"}, {"1"}, {"-99"}}));
  // One entry fewer than the thresholds, because the last Silence command changes the threshold
  // alone.
  EXPECT_EQ(harness::ArgsOf("iaxc_set_audio_output"), (Args{{"0"}, {"1"}, {"0"}, {"0"}}));
  other->Destroy();
}

TEST_F(ControlsTest, MenuCommandsOpenTheirDialogsModally) {
  struct Case {
    const char* item;
    // Tests the dialog's class instead of its title, so the wording may change freely.
    std::function<bool(wxDialog*)> isIt;
  } cases[] = {
      {"Accounts", [](wxDialog* d) { return dynamic_cast<AccountsDialog*>(d) != nullptr; }},
      {"Prefs", [](wxDialog* d) { return dynamic_cast<PrefsDialog*>(d) != nullptr; }},
      {"Devices", [](wxDialog* d) { return dynamic_cast<DevicesDialog*>(d) != nullptr; }},
      {"Directory", [](wxDialog* d) { return dynamic_cast<DirectoryDialog*>(d) != nullptr; }}};
  for (const Case& c : cases) {
    // Made anew for each item so its list starts empty, and answers Cancel so that no dialog
    // applies anything.
    harness::ModalRecorder dialogs(wxID_CANCEL);
    bool right = false;
    wxWindow* parent = nullptr;
    dialogs.onShow = [&](wxDialog* d) {
      // Class and parent are read while the dialog is open, as it may be gone once the command
      // returns.
      right = c.isIt(d);
      parent = d->GetParent();
    };
    Menu(c.item);
    ASSERT_EQ(dialogs.shown.size(), 1u) << c.item;
    EXPECT_TRUE(right) << c.item;
    EXPECT_EQ(parent, frame_) << c.item;
  }
}

TEST_F(ControlsTest, AboutShowsBothVersionsTheIconTheLicenceAndTheSite) {
  const wxAboutDialogInfo info = AboutKalvane("9.8.7");
  EXPECT_EQ(info.GetName(), "Kalvane");
  EXPECT_EQ(info.GetVersion(), KALVANE_VERSION);
  EXPECT_TRUE(info.GetDescription().Contains("IAX2 engine: 9.8.7")) << info.GetDescription();
  EXPECT_TRUE(info.GetLicence().Contains("GNU General Public License")) << info.GetLicence();
  EXPECT_TRUE(info.HasWebSite());
  ASSERT_TRUE(info.HasIcon());
  EXPECT_GE(info.GetIcon().GetWidth(), 64);
  // With no engine version to show, the text says so instead of ending in a blank.
  EXPECT_TRUE(AboutKalvane("").GetDescription().Contains("unknown"));

  // The menu opens the toolkit's about window with the engine's version.
  fake::set_version("9.8.7");
  Menu("About");
  GtkWindow* about = nullptr;
  // This window belongs to the toolkit and is not caught by the modal recorder, so the test
  // searches GTK's top-level windows until a visible about dialog turns up.
  ASSERT_TRUE(harness::PumpUntil(
      [&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next)
          if (GTK_IS_ABOUT_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            about = GTK_WINDOW(w->data);
        // Frees the list alone; the windows in it are not the caller's to release here.
        g_list_free(windows);
        return about != nullptr;
      },
      10000))
      << "no about window";
  EXPECT_STREQ(gtk_about_dialog_get_version(GTK_ABOUT_DIALOG(about)), KALVANE_VERSION);
  EXPECT_NE(std::string(gtk_about_dialog_get_comments(GTK_ABOUT_DIALOG(about))).find("9.8.7"),
            std::string::npos);
  // Closed by hand, since it would otherwise stay open into the tests that follow.
  gtk_widget_destroy(GTK_WIDGET(about));
}

}  // namespace
