// Dial from the call history goes through the account the call really used,
// with that account's security, against the IAX2 test peer: the peer sees
// that account's user name and, for an account that requires encryption,
// an encrypted call; never the default account's.
#include <gtest/gtest.h>
#include <wx/listctrl.h>
#include <wx/xrc/xmlres.h>

#include <functional>
#include <string>

#include "E2eSupport.h"
#include "app/theApp.h"
#include "calls/CallList.h"
#include "dial/Dial.h"
#include "frame/MyFrame.h"
#include "history/CallLog.h"
#include "history/HistoryDialog.h"

namespace {

using kalvane::test::JsonField;

class RedialE2e : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(peer_.port(), 0) << "the test peer did not start";
    const std::string host = "127.0.0.1:" + std::to_string(peer_.port());
    iaxc_set_preferred_source_udp_port(0);
    frame_ = e2e::StartKalvane(
        "[Prefs]\nDefaultAccount=plain\nnCalls=2\n"
        "[Accounts/plain]\nHost=" +
        host +
        "\nUsername=alice\nPassword=secret\nEncryption=off\n"
        "[Accounts/secure]\nHost=" +
        host + "\nUsername=bob\nPassword=pw2\nEncryption=required\n");
    ASSERT_NE(frame_, nullptr);
    ASSERT_FALSE(peer_.WaitFor({"\"registered\"", "alice"}).empty());
    ASSERT_FALSE(peer_.WaitFor({"\"registered\"", "bob"}).empty());
  }

  // A call the peer answers, then hung up here; returns the peer's NEW.
  std::string TalkAndHangUp(const std::function<void()>& dial, const std::string& number) {
    dial();
    const std::string placed = peer_.WaitFor({"\"call_new\"", "\"" + number + "\""});
    EXPECT_FALSE(peer_.WaitFor({"\"answered_sent\""}).empty()) << number;
    e2e::PumpUntil([&] {
      return e2e::StateWord(frame_->calls->GetItemText(iaxc_selected_call(), 1)) == "active";
    });
    encrypted_ = frame_->calls->GetItemText(iaxc_selected_call(), 2).Contains("encrypted");
    const size_t before = history::Current().calls().size();
    iaxc_dump_call();
    EXPECT_FALSE(peer_.WaitFor({"\"hangup\""}).empty()) << number;
    EXPECT_TRUE(e2e::PumpUntil([&] { return history::Current().calls().size() == before + 1; }));
    return placed;
  }

  e2e::Peer peer_{{"--user", "bob:pw2", "--encryption", "offer", "--on-new", "answer"}};
  MyFrame* frame_ = nullptr;
  bool encrypted_ = false;  // the last call's row showed it encrypted
};

TEST_F(RedialE2e, HistoryRedialsThroughTheCallsOwnAccountAndItsSecurity) {
  const std::string first = TalkAndHangUp([] { Dial("secure/700"); }, "700");
  EXPECT_EQ(JsonField(first, "USERNAME"), "bob");
  EXPECT_TRUE(encrypted_) << "an account that requires encryption calls encrypted";
  EXPECT_EQ(history::Current().calls().back().account, "secure");
  EXPECT_EQ(history::Current().calls().back().result, "answered");
  // A later call through the default account.
  const std::string second = TalkAndHangUp([] { Dial("701"); }, "701");
  EXPECT_EQ(JsonField(second, "USERNAME"), "alice");
  EXPECT_FALSE(encrypted_) << "the plain account asks no encryption";
  EXPECT_EQ(history::Current().calls().back().account, "plain");

  // Dial on the older call in the Call History dialog.
  const std::string redial = TalkAndHangUp(
      [&] {
        HistoryDialog dialog(frame_);
        wxListCtrl* list = dialog.list();
        ASSERT_EQ(list->GetItemText(1, 4), "secure");  // newest first
        list->SetItemState(0, 0, wxLIST_STATE_SELECTED);
        list->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        wxCommandEvent click(wxEVT_BUTTON, XRCID("Dial"));
        click.SetEventObject(dialog.FindWindow(XRCID("Dial")));
        dialog.ProcessWindowEvent(click);
      },
      "700");
  EXPECT_EQ(JsonField(redial, "USERNAME"), "bob") << "the peer sees the account's user: " << redial;
  EXPECT_NE(redial.find("\"ENCRYPTION\""), std::string::npos)
      << "the call asks for encryption, as its account requires: " << redial;
  EXPECT_TRUE(encrypted_) << "the redial is encrypted, as its account requires";
  EXPECT_EQ(history::Current().calls().back().account, "secure");
}

}  // namespace
