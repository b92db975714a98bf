// The account an incoming call is kept under, with the real engine against
// the IAX2 test peer: two accounts registered at one server, each called by
// its user name, and a call from a peer we are not registered with, which
// belongs to no account even when it names an account's user.
#include <gtest/gtest.h>
#include <wx/listctrl.h>

#include <string>

#include "E2eSupport.h"
#include "app/theApp.h"
#include "calls/CallList.h"
#include "frame/MyFrame.h"
#include "history/CallLog.h"
#include "history/HistoryDialog.h"

namespace {

class IncomingAccountE2e : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(server_.port(), 0) << "the server peer did not start";
    ASSERT_GT(stranger_.port(), 0) << "the other peer did not start";
    const std::string host = "127.0.0.1:" + std::to_string(server_.port());
    iaxc_set_preferred_source_udp_port(0);
    frame_ = e2e::StartKalvane(
        "[Prefs]\nDefaultAccount=office\nnCalls=2\nAcceptDirectCalls=1\n"
        "[Accounts/office]\nHost=" +
        host +
        "\nUsername=alice\nPassword=secret\n"
        "[Accounts/home]\nHost=" +
        host + "\nUsername=bob\nPassword=pw2\n");
    ASSERT_NE(frame_, nullptr);
    // Both register, in either order.
    std::string users;
    for (int i = 0; i < 2; ++i) users += server_.WaitFor({"\"registered\""});
    ASSERT_NE(users.find("\"alice\""), std::string::npos) << users;
    ASSERT_NE(users.find("\"bob\""), std::string::npos) << users;
  }

  // A call rung in by `peer`, given up by the caller; the entry it left.
  history::Call MissedFrom(e2e::Peer& peer, const std::string& to, const std::string& number) {
    const size_t before = history::Current().calls().size();
    peer.Send(R"({"cmd": "call", "to": ")" + to + R"(", "number": ")" + number +
              R"(", "name": "Caller", "num": "2001"})");
    EXPECT_TRUE(e2e::PumpUntil([&] {
      for (int row = 0; row < frame_->calls->GetItemCount(); ++row)
        if (frame_->calls->GetItemText(row, 1) == "ring in") return true;
      return false;
    })) << to
        << "/" << number << " did not ring";
    peer.Send(R"({"cmd": "hangup"})");
    EXPECT_TRUE(e2e::PumpUntil([&] { return history::Current().calls().size() == before + 1; }))
        << to << "/" << number << " was not kept";
    return history::Current().calls().empty() ? history::Call{} : history::Current().calls().back();
  }

  e2e::Peer server_{{"--user", "bob:pw2"}};
  e2e::Peer stranger_;
  MyFrame* frame_ = nullptr;
};

TEST_F(IncomingAccountE2e, EachCallIsKeptUnderTheAccountItCameThrough) {
  const std::string us = "127.0.0.1:" + std::to_string(iaxc_local_udp_port());
  struct Case {
    e2e::Peer* from;
    std::string to;
    const char* number;
    const char* account;
  };
  const Case cases[] = {
      {&server_, "bob", "bob", "home"},
      {&server_, "alice", "alice", "office"},
      {&stranger_, us, "alice", ""},  // a direct call: no account
  };
  for (const Case& c : cases) {
    const history::Call kept = MissedFrom(*c.from, c.to, c.number);
    EXPECT_EQ(kept.kind, history::Kind::kMissed) << c.number;
    EXPECT_EQ(kept.account, c.account) << c.to << "/" << c.number;
  }
  HistoryDialog dialog(frame_);
  dialog.Show();
  e2e::Pump();
  wxListCtrl* list = dialog.list();
  ASSERT_EQ(list->GetItemCount(), 3);
  EXPECT_EQ(list->GetItemText(0, 4), "");  // newest first
  EXPECT_EQ(list->GetItemText(1, 4), "office");
  EXPECT_EQ(list->GetItemText(2, 4), "home");
}

}  // namespace
