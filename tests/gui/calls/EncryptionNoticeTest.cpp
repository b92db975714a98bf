// Under "If offered", a call that is answered unencrypted says so once in
// the status bar when calls of its account have been encrypted before.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "accounts/AccountSecurity.h"
#include "calls/Appearances.h"
#include "gui/harness.h"
#include "tests/gui/calls/CallStates.h"

namespace {

using namespace call_states;
constexpr int E = IAXC_CALL_STATE_ENCRYPTED;

class EncryptionNotice : public testing::Test {
 protected:
  void Start(const std::string& encryption) {
    fake::reset();
    harness::WriteSettingsFile(
        "[Prefs]\nNotifications=0\n[Accounts/office]\nHost=pbx.example\n"
        "Username=alice\nPassword=pw\n" +
        encryption);
    frame = harness::BuildFrame();
    frame->timer.reset();
    // Registered as start-up does; incoming calls come through it.
    const int id = RegisterAccount("office", "alice", "pw", "pbx.example", AccountSecurity{});
    fake::set_call_registration(0, id);
  }
  void TearDown() override { harness::CloseFrame(); }
  void Event(int state, bool outgoing = true) {
    iaxc_event e{};
    e.type = IAXC_EVENT_STATE;
    e.ev.call = outgoing ? Make(0, state | (state ? O : 0), 0, "200", "alice:pw@pbx.example/200")
                         : Make(0, state, 0, "2001", "Bob", "alice");
    frame->HandleIAXEvent(&e);
  }
  // One call that is answered (encrypted or not) and ends; the status text
  // right after the answer.
  wxString Call(bool encrypted, bool outgoing = true) {
    frame->SetStatusText("", 0);
    // Dial notes the account an outgoing call goes through.
    if (outgoing) calls::NoteDialledAccount(0, "office");
    Event(A | (outgoing ? 0 : R), outgoing);
    Event(A | C | S | (encrypted ? E : 0), outgoing);
    const wxString said = frame->GetStatusBar()->GetStatusText(0);
    frame->SetStatusText("", 0);
    Event(A | C | (encrypted ? E : 0), outgoing);  // reported again
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "") << "said once per call";
    Event(0, outgoing);
    return said;
  }
  long Remembered() {
    std::unique_ptr<wxFileConfig> config(theApp::getConfig());
    return config->Read("/Accounts/office/EncryptedBefore", 0L);
  }
  MyFrame* frame = nullptr;
};

TEST_F(EncryptionNotice, AnUnencryptedCallAfterEncryptedOnesIsToldOnce) {
  Start("");  // "If offered" is the default
  EXPECT_EQ(Call(false), "") << "never encrypted before: nothing to say";
  EXPECT_EQ(Remembered(), 0L);
  EXPECT_EQ(Call(true), "");
  EXPECT_EQ(Remembered(), 1L) << "kept in the settings";
  const wxString said = Call(false);
  EXPECT_TRUE(said.Contains("not encrypted")) << said;
  EXPECT_TRUE(said.Contains("office")) << said;
  EXPECT_TRUE(Call(false, false).Contains("not encrypted")) << "an incoming call too";
  EXPECT_EQ(Call(true), "");
}

TEST_F(EncryptionNotice, OnlyUnderIfOffered) {
  for (const char* policy : {"Encryption=off\n", "Encryption=required\n"}) {
    Start(std::string(policy) + "EncryptedBefore=1\n");
    EXPECT_EQ(Call(false), "") << policy;
    harness::CloseFrame();
  }
}

}  // namespace
