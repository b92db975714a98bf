// iax: links at start-up and handed over to the running program, on the
// real window with the engine test double: what reaches iaxc_call, what the
// user is told, and the window coming back.
#include <gtest/gtest.h>
#include <wx/statusbr.h>

#include "gui/harness.h"
#include "link/HandOver.h"

namespace {

const char kSettings[] =
    "[Prefs]\nDefaultAccount=office\n"
    "[Accounts/office]\nHost=10.0.0.1\nUsername=alice\nPassword=pw\n";

std::vector<std::string> Dialled() {
  std::vector<std::string> numbers;
  for (const auto& args : harness::ArgsOf("iaxc_call")) numbers.push_back(args.at(0));
  return numbers;
}

TEST(LinkStartup, CommandLineLinkDialsWithTheDefaultAccount) {
  harness::WriteSettingsFile(kSettings);
  ASSERT_TRUE(harness::RunStartup({"iax:4242"}));
  EXPECT_EQ(Dialled(), std::vector<std::string>{"alice:pw@10.0.0.1/4242"});
}

TEST(LinkStartup, RefusedLinkIsExplainedAndNotDialled) {
  harness::WriteSettingsFile(kSettings);
  ASSERT_TRUE(harness::RunStartup({"iax:10.0.0.9/1%2F2"}));
  EXPECT_TRUE(Dialled().empty());
  ASSERT_NE(wxGetApp().frame, nullptr);
  EXPECT_EQ(wxGetApp().frame->GetStatusBar()->GetStatusText(0),
            "Not dialled: the link's number is not valid.");
}

TEST(LinkStartup, HandedOverLinkDialsAndBringsTheWindowBack) {
  harness::WriteSettingsFile(kSettings);
  ASSERT_TRUE(harness::RunStartup());
  MyFrame* frame = wxGetApp().frame;
  ASSERT_NE(frame, nullptr);
  frame->Hide();
  harness::Pump();
  fake::clear();
  const std::string socket = handover::SocketPath(std::string(wxGetHomeDir().utf8_str()));
  std::string error;
  // The running side answers from its own thread, so waiting here is fine.
  ASSERT_TRUE(handover::Send(socket, "iax:bob@10.0.0.7:4570/300?sales", &error)) << error;
  ASSERT_TRUE(harness::PumpUntil([] { return !Dialled().empty(); }, 20000));
  EXPECT_EQ(Dialled(), std::vector<std::string>{"bob:@10.0.0.7:4570/300@sales"});
  EXPECT_TRUE(frame->IsShown());

  EXPECT_FALSE(handover::Send(socket, "iax:10.0.0.7/", &error));
  EXPECT_EQ(error, "the link names no number");
  harness::PumpUntil([] { return false; }, 300);
  EXPECT_EQ(Dialled().size(), 1u) << "a refused link dials nothing";
}

}  // namespace
