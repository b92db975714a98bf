// Conference, Record and the other commands of one call on the real window
// with the engine test double: when they can act (menu items and buttons),
// which engine calls they make, the rows' marks, "always record" and the
// history's link to a recording.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/button.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/tglbtn.h>
#include <wx/xrc/xmlres.h>

#include <string>
#include <vector>

#include "calls/CallCommands.h"
#include "calls/CallList.h"
#include "calls/RowMarks.h"
#include "gui/harness.h"
#include "history/CallLog.h"
#include "history/HistoryDialog.h"
#include "tests/gui/calls/CallStates.h"

namespace {

using namespace call_states;
constexpr int J = IAXC_CALL_STATE_CONFERENCE;

struct Step {
  int call;
  int state;
  const char* remote = "";
  const char* name = "";
};

class CallCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    wxGetApp().nCalls = 3;
    frame_ = harness::BuildFrame();
    ASSERT_NE(frame_->calls, nullptr);
    fake::clear();
  }

  void Send(const Step& s) {
    iaxc_event e = fake::state_event(s.call, s.state, s.remote, s.name, IAXC_FORMAT_GSM);
    if (s.state & S) fake::set_selected_call(s.call);
    frame_->HandleIAXEvent(&e);
  }
  void Send(const std::vector<Step>& steps) {
    for (const Step& s : steps) Send(s);
  }

  // The Calls menu of the menu bar as it shows when opened.
  wxMenu* OpenCallsMenu() {
    wxMenuBar* bar = frame_->GetMenuBar();
    wxMenu* menu = bar->GetMenu(static_cast<size_t>(bar->FindMenu("Calls")));
    wxMenuEvent open(wxEVT_MENU_OPEN, 0, menu);
    frame_->ProcessWindowEvent(open);
    return menu;
  }
  bool MenuEnabled(int id) { return OpenCallsMenu()->IsEnabled(id); }
  void Command(int id) {
    wxCommandEvent menu(wxEVT_MENU, id);
    frame_->ProcessWindowEvent(menu);
  }
  wxWindow* Button(const char* name) { return frame_->panel->FindWindow(name); }
  wxString Cell(int row, int column) { return frame_->calls->GetItemText(row, column); }

  MyFrame* frame_ = nullptr;
};

TEST_F(CallCommands, ConferenceIsOfferedOnlyWhenTwoAnsweredCallsCanJoin) {
  const struct {
    const char* what;
    std::vector<Step> calls;
    int partner;  // -1: Conference is not offered
  } cases[] = {
      {"no call", {}, -1},
      {"one call", {{0, A | C | S, "200", "Bob"}}, -1},
      {"one talked on, one on hold", {{0, A | C, "200"}, {1, A | C | S, "201"}}, 0},
      {"the second rings in", {{0, A | C | S, "200"}, {1, A | R, "201"}}, -1},
      {"the first still rings out", {{0, A | C, "200"}, {1, A | O | R | S, "202"}}, -1},
      {"both on hold", {{0, A | C, "200"}, {1, A | C, "201"}}, -1},
      {"answered while the first talked",
       {{0, A | C | S, "200"}, {1, A | R, "201"}, {0, A | C, "200"}, {1, A | C | S, "201"}},
       0},
      {"already joined", {{0, A | C | J | S, "200"}, {1, A | C | J, "201"}}, -1},
      {"a third call on hold joins",
       {{0, A | C | J | S, "200"}, {1, A | C | J, "201"}, {2, A | C, "203"}},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int n = 0; n < 3; ++n) Send({n, 0});
    fake::set_selected_call(-1);
    Send(c.calls);
    fake::clear();
    const bool offered = c.partner >= 0;
    EXPECT_EQ(MenuEnabled(calls::ConferenceId()), offered);
    ASSERT_NE(Button("Conference"), nullptr);
    EXPECT_EQ(Button("Conference")->IsEnabled(), offered) << "the button follows the calls";
    Command(calls::ConferenceId());
    const auto joined = harness::ArgsOf("iaxc_conference_join");
    if (offered)
      EXPECT_EQ(joined, (std::vector<std::vector<std::string>>{{std::to_string(c.partner)}}));
    else
      EXPECT_TRUE(joined.empty());
  }
}

TEST_F(CallCommands, ConferenceRowsAndHoldOrHangUpOfOneLeg) {
  Send({{0, A | C, "200", "Bob"}, {1, A | C | S, "201", "Ann"}});
  frame_->ProcessCommand(XRCID("Conference"));
  ASSERT_EQ(fake::conference(), (std::vector<int>{1, 0}));
  Send({{0, A | C | J, "200", "Bob"}, {1, A | C | J | S, "201", "Ann"}});
  // Both rows carry the mark, whichever was reported last.
  EXPECT_EQ(Cell(0, 2), ConferenceMark() + "Bob <200> [GSM]");
  EXPECT_EQ(Cell(1, 2), ConferenceMark() + "Ann <201> [GSM]");
  EXPECT_EQ(Cell(1, 1), "Conference");
  EXPECT_EQ(Cell(2, 2), "");

  // The context menu of the leg that is not selected acts on that leg.
  wxMenu menu;
  calls::FillCallMenu(menu, 0);
  EXPECT_EQ(menu.GetLabelText(calls::HoldResumeId()), "Hold");
  EXPECT_TRUE(menu.IsEnabled(calls::HangUpId()));
  EXPECT_TRUE(menu.IsEnabled(calls::RecordId()));
  EXPECT_FALSE(menu.IsEnabled(calls::ConferenceId()));
  fake::clear();
  calls::RunCallCommand(frame_, calls::HoldResumeId(), 0);
  EXPECT_EQ(harness::ArgsOf("iaxc_quelch"), (std::vector<std::vector<std::string>>{{"0", "1"}}));
  EXPECT_TRUE(harness::ArgsOf("iaxc_select_call").empty())
      << "the other leg plays on as a normal call";

  // The Hold key on the selected leg holds it alone, too.
  fake::clear();
  wxCommandEvent hold(wxEVT_BUTTON, XRCID("Hold"));
  frame_->ProcessWindowEvent(hold);
  EXPECT_EQ(harness::ArgsOf("iaxc_quelch"), (std::vector<std::vector<std::string>>{{"1", "1"}}));
  EXPECT_TRUE(harness::ArgsOf("iaxc_select_call").empty());

  // Hang Up on the leg that is not selected: selecting a leg keeps the
  // conference, the hang-up ends that leg alone.
  fake::clear();
  calls::RunCallCommand(frame_, calls::HangUpId(), 0);
  EXPECT_EQ(harness::ArgsOf("iaxc_select_call"), (std::vector<std::vector<std::string>>{{"0"}}));
  EXPECT_EQ(harness::ArgsOf("iaxc_dump_call").size(), 1u);

  // The engine takes the leg out; the other is an ordinary call again.
  Send({{0, 0}, {1, A | C | S, "201", "Ann"}});
  EXPECT_TRUE(Cell(1, 1).StartsWith("active ")) << Cell(1, 1);
  EXPECT_EQ(Cell(1, 2), "Ann <201> [GSM]");
  EXPECT_EQ(Cell(0, 2), "");
  wxMenu after;
  calls::FillCallMenu(after, 1);
  EXPECT_FALSE(after.IsEnabled(calls::ConferenceId()));
  EXPECT_TRUE(after.IsEnabled(calls::HangUpId()));
}

TEST_F(CallCommands, HeldAndRingingRowsOfferWhatFitsThem) {
  Send({{0, A | C, "200"}, {1, A | C | S, "201"}, {2, A | R, "202"}});
  const struct {
    int row;
    const char* holdLabel;
    bool holdResume, hangUp, record, conference;
  } rows[] = {
      {0, "Resume", true, false, true, true},  // held: resumed, or joined
      {1, "Hold", true, true, true, true},     // talked on: joins the held one
      {2, "Hold", false, true, false, false},  // rings in: refused by Hang Up
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    wxMenu menu;
    calls::FillCallMenu(menu, r.row);
    EXPECT_EQ(menu.GetMenuItemCount(), 5u);
    EXPECT_EQ(menu.GetLabelText(calls::HoldResumeId()), r.holdLabel);
    EXPECT_EQ(menu.IsEnabled(calls::HoldResumeId()), r.holdResume);
    EXPECT_EQ(menu.IsEnabled(calls::HangUpId()), r.hangUp);
    EXPECT_EQ(menu.IsEnabled(calls::RecordId()), r.record);
    EXPECT_EQ(menu.IsEnabled(calls::ConferenceId()), r.conference);
    EXPECT_TRUE(menu.IsEnabled(calls::TransferId()));
  }
  fake::clear();
  calls::RunCallCommand(frame_, calls::HoldResumeId(), 0);
  EXPECT_EQ(harness::ArgsOf("iaxc_unquelch"), (std::vector<std::vector<std::string>>{{"0"}}));
  EXPECT_EQ(harness::ArgsOf("iaxc_select_call"), (std::vector<std::vector<std::string>>{{"0"}}));
  fake::clear();
  calls::RunCallCommand(frame_, calls::HangUpId(), 2);
  EXPECT_EQ(harness::ArgsOf("iaxc_reject_call_number"),
            (std::vector<std::vector<std::string>>{{"2", "0"}}));
  EXPECT_TRUE(harness::ArgsOf("iaxc_dump_call").empty()) << "the call talked on stays";
}

TEST_F(CallCommands, RecordTogglesTheEngineTheMarkAndTheButton) {
  Send({0, A | C | S, "200", "Bob"});
  const wxString remote = Cell(0, 2);
  auto* button = dynamic_cast<wxToggleButton*>(Button("Record"));
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->IsEnabled());
  EXPECT_FALSE(button->GetValue());

  Command(calls::RecordId());
  const auto started = harness::ArgsOf("iaxc_record_start");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0][0], "0");
  const wxString path = wxString::FromUTF8(started[0][1]);
  // No music folder in a fresh home: a Kalvane folder in the home itself.
  EXPECT_TRUE(path.StartsWith(wxGetHomeDir() + "/Kalvane/")) << path;
  EXPECT_TRUE(path.EndsWith(" Bob.wav")) << path;
  EXPECT_TRUE(wxFileExists(path)) << "reserved before the engine writes it";
  EXPECT_EQ(Cell(0, 2), RecordingMark() + remote);
  EXPECT_TRUE(button->GetValue());
  EXPECT_TRUE(OpenCallsMenu()->IsChecked(calls::RecordId()));

  // A state event keeps the mark while the engine records.
  Send({0, A | C | S, "200", "Bob"});
  EXPECT_EQ(Cell(0, 2), RecordingMark() + remote);

  // The button toggles it off again.
  fake::clear();
  wxCommandEvent toggle(wxEVT_TOGGLEBUTTON, calls::RecordId());
  toggle.SetEventObject(button);
  button->ProcessWindowEvent(toggle);
  EXPECT_EQ(harness::ArgsOf("iaxc_record_stop"), (std::vector<std::vector<std::string>>{{"0"}}));
  EXPECT_EQ(Cell(0, 2), remote);
  EXPECT_FALSE(button->GetValue());
  EXPECT_FALSE(OpenCallsMenu()->IsChecked(calls::RecordId()));

  // Recorded again: a new file beside the first, never over it.
  Command(calls::RecordId());
  const wxString second = wxString::FromUTF8(harness::ArgsOf("iaxc_record_start").back()[1]);
  EXPECT_NE(second, path);
  EXPECT_TRUE(second.EndsWith(" Bob (2).wav") || second.Left(27) != path.Left(27)) << second;

  // The engine refusing leaves no mark and no empty file.
  fake::set_return("iaxc_record_start", -1);
  Send({1, A | C, "201", "Ann"});
  fake::clear();
  calls::RunCallCommand(frame_, calls::RecordId(), 1);
  ASSERT_EQ(harness::ArgsOf("iaxc_record_start").size(), 1u);
  EXPECT_FALSE(wxFileExists(wxString::FromUTF8(harness::ArgsOf("iaxc_record_start")[0][1])));
  EXPECT_FALSE(Cell(1, 2).StartsWith(RecordingMark()));
}

TEST_F(CallCommands, AlwaysRecordStartsOnAnswerEitherWayOnce) {
  for (const bool always : {false, true}) {
    SCOPED_TRACE(always ? "always record" : "off (the default)");
    harness::WriteSettingsFile(always ? "[Prefs]\nAlwaysRecord=1\n" : "");
    fake::clear();
    Send({{1, A | R, "201", "Ann"}});
    EXPECT_TRUE(harness::ArgsOf("iaxc_record_start").empty()) << "not while it rings";
    Send({{1, A | C | S, "201", "Ann"}});
    Send({{2, A | O | R | S, "300", "u:pw@host/300"}, {2, A | O | C | S, "300", "u:pw@host/300"}});
    const auto started = harness::ArgsOf("iaxc_record_start");
    if (!always) {
      EXPECT_TRUE(started.empty());
    } else {
      ASSERT_EQ(started.size(), 2u);
      EXPECT_EQ(started[0][0], "1");
      EXPECT_TRUE(wxString::FromUTF8(started[0][1]).EndsWith(" Ann.wav"));
      EXPECT_EQ(started[1][0], "2");
      EXPECT_TRUE(wxString::FromUTF8(started[1][1]).EndsWith(" 300.wav"))
          << "the number dialled, never the dial string";
      // Stopped by the user, it stays stopped.
      calls::RunCallCommand(frame_, calls::RecordId(), 1);
      Send({{1, A | C, "201", "Ann"}, {1, A | C | S, "201", "Ann"}});
      EXPECT_EQ(harness::ArgsOf("iaxc_record_start").size(), 2u);
    }
    Send({{1, 0}, {2, 0}});
  }
}

TEST_F(CallCommands, TheHistoryEntryLinksItsRecording) {
  Send({{0, A | R, "200", "Bob"}, {0, A | C | S, "200", "Bob"}});
  Command(calls::RecordId());
  const std::string path = harness::ArgsOf("iaxc_record_start").at(0).at(1);
  Send({0, 0});  // the call ends; so does its recording
  ASSERT_FALSE(history::Current().calls().empty());
  EXPECT_EQ(history::Current().calls().back().recording, path);

  HistoryDialog dialog(frame_);
  std::vector<wxString> opened;
  dialog.openFile = [&opened](const wxString& file) {
    opened.push_back(file);
    return true;
  };
  ASSERT_EQ(dialog.list()->GetItemCount(), 1);
  EXPECT_TRUE(wxString::FromUTF8(path).EndsWith(dialog.list()->GetItemText(0, 7)));
  wxWindow* open = dialog.FindWindow(XRCID("OpenRecording"));
  ASSERT_NE(open, nullptr);
  EXPECT_TRUE(open->IsEnabled());
  wxCommandEvent click(wxEVT_BUTTON, XRCID("OpenRecording"));
  dialog.ProcessWindowEvent(click);
  EXPECT_EQ(opened, std::vector<wxString>{wxString::FromUTF8(path)});

  // The file gone: the user is told, nothing is started.
  ASSERT_TRUE(wxRemoveFile(wxString::FromUTF8(path)));
  harness::ModalRecorder told(wxID_OK);
  dialog.ProcessWindowEvent(click);
  ASSERT_EQ(told.shown.size(), 1u);
  EXPECT_EQ(told.shown[0].title, "Recording Gone");
  EXPECT_EQ(opened.size(), 1u);
}

}  // namespace
