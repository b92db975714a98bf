// Problems found at start-up (a damaged settings file, a FIFO where the
// call history belongs) are told in a window that holds nothing, after the
// main window is up and the accounts are registering; start-up never waits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/stattext.h>

#include <string>

#include "gui/calls/CallStates.h"
#include "gui/harness.h"
#include "history/CallLog.h"

namespace {

const char kAccount[] = "[Accounts/office]\nHost=pbx.example\nUsername=me\nPassword=pw\n";

// The notice window's text, "" when there is none.
wxString NoticeText() {
  for (wxWindow* top : wxTopLevelWindows) {
    if (top->GetName() != "KalvaneNotice" || !top->IsShown()) continue;
    wxString text;
    for (wxWindow* child : top->GetChildren())
      if (auto* label = dynamic_cast<wxStaticText*>(child)) text += label->GetLabel();
    return text;
  }
  return wxString();
}

class StartupNotice : public testing::Test {
 protected:
  // As in the program: no log target of the test's, so the toolkit's own
  // (a modal box) would serve.
  void SetUp() override { previous_ = wxLog::SetActiveTarget(nullptr); }
  void TearDown() override {
    harness::CloseFrame();
    delete wxLog::SetActiveTarget(previous_);
  }
  void StartAndCheck(const char* expected) {
    harness::ModalRecorder modals;
    ASSERT_TRUE(harness::RunStartup());
    wxLog::FlushActive();  // as the first idle moment does
    harness::PumpUntil([] { return !NoticeText().empty(); }, 3000);
    EXPECT_TRUE(modals.shown.empty()) << "a modal box: " << modals.shown.front().message;
    EXPECT_TRUE(NoticeText().Contains(expected)) << NoticeText();
    EXPECT_EQ(harness::ArgsOf("iaxc_register").size(), 1u) << "registration did not wait";
    ASSERT_NE(wxGetApp().frame, nullptr);
    EXPECT_TRUE(wxGetApp().frame->IsShown());
  }
  wxLog* previous_ = nullptr;
};

TEST_F(StartupNotice, ADamagedSettingsFileIsToldWithoutHoldingRegistration) {
  harness::WriteSettingsFile(std::string("[Prefs\nnCalls=5\n") + kAccount);
  StartAndCheck(".Kalvane.bak");
}

TEST_F(StartupNotice, AFifoAtTheHistorysPlaceIsRefusedWithoutBlocking) {
  harness::WriteSettingsFile(kAccount);
  const std::string fifo(history::FilePath().fn_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  StartAndCheck("not a regular file");
  // Calls are still taken and kept for the run, never written into the FIFO.
  using namespace call_states;
  iaxc_event e{};
  e.type = IAXC_EVENT_STATE;
  e.ev.call = Make(0, A | R, 0, "2001", "Bob");
  wxGetApp().frame->HandleIAXEvent(&e);
  e.ev.call.state = 0;
  wxGetApp().frame->HandleIAXEvent(&e);
  EXPECT_EQ(history::Current().calls().size(), 1u);
  struct stat st;
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
}

}  // namespace
