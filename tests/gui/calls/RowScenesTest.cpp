// What a person sees of the call rows in every layout: two calls (one held,
// one active with its time), a wideband encrypted call, a failed call with
// its reason, a ringing call, the microphone muted and Do Not Disturb on.
// Each scene's texts are checked whole; with KALVANE_E2E_SCREENSHOTS naming
// a folder, each is also saved there as rows-<layout>-<scene>.png.
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/xrc/xmlres.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "accounts/AccountSecurity.h"
#include "app/PreferenceTable.h"
#include "app/Preferences.h"
#include "app/SteadyClock.h"
#include "calls/CallList.h"
#include "calls/RowBadges.h"
#include "gui/harness.h"
#include "tests/gui/calls/CallStates.h"

namespace {

using namespace call_states;
constexpr int E = IAXC_CALL_STATE_ENCRYPTED;
constexpr int H = IAXC_CALL_STATE_HELD;

class RowScenes : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    fake::reset();
    wxGetApp().nCalls = 3;
    harness::WriteSettingsFile(std::string("[Prefs]\nUseSkin=") + GetParam() + "\n");
    CallListClock().SetForTests([this] { return nowMs_; });
    frame_ = harness::BuildFrame();
    ASSERT_NE(frame_->calls, nullptr);
    frame_->Show();
    frame_->Raise();
    harness::Pump();
  }
  void TearDown() override {
    harness::CloseFrame();
    CallListClock().SetForTests(nullptr);
  }

  void State(int call, int state, int format, const char* remote, const char* name) {
    iaxc_event e{};
    e.type = IAXC_EVENT_STATE;
    e.ev.call = Make(call, state, format, remote, name);
    frame_->HandleIAXEvent(&e);
  }
  void EndText(int call, const char* text) {
    iaxc_event e{};
    e.type = IAXC_EVENT_TEXT;
    e.ev.text.type = IAXC_TEXT_TYPE_STATUS;
    e.ev.text.callNo = call;
    std::strncpy(e.ev.text.message, text, sizeof e.ev.text.message - 1);
    frame_->HandleIAXEvent(&e);
  }
  void Menu(const char* item) { ASSERT_TRUE(frame_->ProcessCommand(XRCID(item))) << item; }
  // Waits for the list's timer to show the clock's new time.
  void Tick(int64_t ms) {
    nowMs_ += ms;
    harness::PumpUntil([] { return false; }, 1200);
  }

  // The State texts fit their column and the columns the list.
  void ExpectWhole(const std::string& scene) {
    harness::Pump();
    CallList* list = frame_->calls;
    int columns = 0;
    for (int i = 0; i < list->GetColumnCount(); ++i) columns += list->GetColumnWidth(i);
    EXPECT_LE(columns, list->GetClientSize().x) << GetParam() << " " << scene;
    for (int row = 0; row < list->GetItemCount(); ++row)
      EXPECT_LE(list->GetTextExtent(list->GetItemText(row, 1)).x, list->GetColumnWidth(1))
          << GetParam() << " " << scene << " row " << row;
    if (const char* dir = std::getenv("KALVANE_E2E_SCREENSHOTS")) {
      harness::PumpUntil([] { return false; }, 300);  // painted before the picture
      const std::string command = "import -window root '" + std::string(dir) + "/rows-" +
                                  GetParam() + "-" + scene + ".png'";
      EXPECT_EQ(std::system(command.c_str()), 0);
    }
  }
  wxString StateOf(int row) { return frame_->calls->GetItemText(row, 1); }

  MyFrame* frame_ = nullptr;
  int64_t nowMs_ = 100000;
};

TEST_P(RowScenes, EveryLayoutShowsWhatEachCallDoes) {
  // Two calls: the first held here, the second active for a minute and five.
  State(0, A | O | C | S, IAXC_FORMAT_ULAW, "2001", "pbx.example/2001");
  nowMs_ += 20000;
  State(0, A | O | C | S | H, IAXC_FORMAT_ULAW, "2001", "pbx.example/2001");
  // Answering the second call selects it; the first stays held.
  fake::set_selected_call(1);
  State(0, A | O | C | H, IAXC_FORMAT_ULAW, "2001", "pbx.example/2001");
  State(1, A | C | S, IAXC_FORMAT_GSM, "300", "Front Desk");
  Tick(65000);
  EXPECT_EQ(StateOf(0), "on hold 1:25");
  EXPECT_EQ(StateOf(1), "active 1:05");
  EXPECT_TRUE(frame_->calls->Ticking());
  ExpectWhole("two-calls");

  // The second call ends; a wideband encrypted call takes its row.
  State(1, 0, 0, "", "");
  EXPECT_EQ(StateOf(1), "ended");
  EXPECT_EQ(StateOf(0), "on hold 1:25") << "the other row keeps its state";
  State(1, A | O | C | S | E, IAXC_FORMAT_OPUS, "4100", "secure.example/4100");
  EXPECT_EQ(frame_->calls->BadgesOfRow(1), calls::kBadgeWideband | calls::kBadgeEncrypted);
  ExpectWhole("wideband-encrypted");

  // Both ended; a failed call says why; a call rings in.
  State(0, 0, 0, "", "");
  State(1, 0, 0, "", "");
  EXPECT_FALSE(frame_->calls->Ticking()) << "no running time, no timer";
  State(0, A | O | S, 0, "700", "pbx.example/700");
  EndText(0, "Call to 700 at pbx.example rejected: No such context/extension");
  State(0, S, 0, "", "");
  EXPECT_EQ(StateOf(0), "rejected");
  EXPECT_TRUE(frame_->calls->GetItemText(0, 2).Contains("700")) << frame_->calls->GetItemText(0, 2);
  State(1, A | R, IAXC_FORMAT_G722, "555", "Carol");
  EXPECT_EQ(StateOf(1), "ring in");
  ExpectWhole("failed-and-ringing");

  // The microphone muted, then Do Not Disturb.
  Menu("Mute");
  harness::Pump();
  EXPECT_EQ(frame_->GetStatusBar()->GetStatusText(1), "MUTED");
  ExpectWhole("muted");
  Menu("Mute");
  Menu("DND");
  // The default account registered: its mark in the status bar.
  fake::set_return("iaxc_register", 5);
  RegisterAccount("office", "alice", "pw", "pbx.example", AccountSecurity{});
  Preferences one;
  one.Set(settings::DefaultAccount, "office");
  prefs::SetForRun(settings::DefaultAccount, one);
  iaxc_event reg{};
  reg.type = IAXC_EVENT_REGISTRATION;
  reg.ev.reg.id = 5;
  reg.ev.reg.reply = IAXC_REGISTRATION_REPLY_ACK;
  frame_->HandleIAXEvent(&reg);
  harness::Pump();
  EXPECT_TRUE(frame_->GetMenuBar()->IsChecked(XRCID("DND")));
  EXPECT_EQ(frame_->GetStatusBar()->GetStatusText(2), L"\u2713 Registered");
  ExpectWhole("dnd");
}

INSTANTIATE_TEST_SUITE_P(Layouts, RowScenes,
                         ::testing::Values("default", "compact", "logo", "micro"),
                         [](const ::testing::TestParamInfo<const char*>& instance) {
                           return std::string(instance.param);
                         });

}  // namespace
