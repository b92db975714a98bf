// iax: links at start-up and handed over to the running program, on the
// real window with the engine test double: what reaches iaxc_call, what the
// user is told, and the window coming back.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wx/statusbr.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>

#include "gui/harness.h"
#include "link/HandOver.h"
#include "link/Links.h"

namespace {

const char kSettings[] =
    "[Prefs]\nDefaultAccount=office\n"
    "[Accounts/office]\nHost=10.0.0.1\nUsername=alice\nPassword=pw\n";

// Hands a link over as a second start does, from a thread of its own: the
// running side answers once the window has looked at the link.
bool HandOver(const std::string& link, std::string* error) {
  // The window can only look at the link while this thread pumps events, so a Send made directly
  // here would wait for an answer that cannot come. The task captures its arguments by reference,
  // which holds because get() waits for it before the function returns.
  const std::string socket = handover::SocketPath(std::string(wxGetHomeDir().utf8_str()));
  auto sent = std::async(std::launch::async, [&] { return handover::Send(socket, link, error); });
  harness::PumpUntil(
      [&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000);
  return sent.get();
}

// Collects the first argument of each recorded iaxc_call, in order. Tests call fake::clear() first
// when earlier calls must not count.
std::vector<std::string> Dialled() {
  std::vector<std::string> numbers;
  for (const auto& args : harness::ArgsOf("iaxc_call")) numbers.push_back(args.at(0));
  return numbers;
}

TEST(LinkStartup, CommandLineLinkDialsWithTheDefaultAccount) {
  harness::WriteSettingsFile(kSettings);
  // A question, if one came up, would be answered with No and nothing dialled, so the call below
  // also shows that none was asked.
  harness::ModalRecorder modals(wxID_NO);
  ASSERT_TRUE(harness::RunStartup({"iax:4242"}));
  EXPECT_EQ(Dialled(), std::vector<std::string>{"alice:pw@10.0.0.1/4242"});
  EXPECT_TRUE(modals.shown.empty()) << "the user's own command line is not questioned";
}

TEST(LinkStartup, RefusedLinkIsExplainedAndNotDialled) {
  harness::WriteSettingsFile(kSettings);
  // %2F stands for a slash, which would make the number 1/2 and split the dial string in the wrong
  // place.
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
  std::string error;
  harness::ModalRecorder modals(wxID_YES);  // another program's link: the user is asked
  ASSERT_TRUE(HandOver("iax:bob@10.0.0.7:4570/300?sales", &error)) << error;
  ASSERT_TRUE(harness::PumpUntil([] { return !Dialled().empty(); }, 20000));
  // The link has a user but no password, hence the empty part after the colon. The text after the
  // question mark becomes the context behind the last @.
  EXPECT_EQ(Dialled(), std::vector<std::string>{"bob:@10.0.0.7:4570/300@sales"});
  EXPECT_TRUE(frame->IsShown());
  ASSERT_EQ(modals.shown.size(), 1u);
  EXPECT_EQ(modals.shown[0].title, "Dial a link?");
  EXPECT_TRUE(modals.shown[0].message.Contains("10.0.0.7:4570/300@sales"))
      << modals.shown[0].message;

  EXPECT_FALSE(HandOver("iax:10.0.0.7/", &error));
  EXPECT_EQ(error, "the link names no number");
  // The condition never holds, so this pumps for the full 300 ms and gives a late dial the time to
  // show up.
  harness::PumpUntil([] { return false; }, 300);
  EXPECT_EQ(Dialled().size(), 1u) << "a refused link dials nothing";
}

// The running side, hand-overs without asking: a few a second, then
// refused with one notice; the answer says whether a call was placed; idle
// clients delay nobody.
class HandOvers : public testing::Test {
 protected:
  void SetUp() override {
    // Set before start-up, so the limit on links runs on this clock from the beginning. Time
    // stands still until a test adds to nowMs, which is atomic so that another thread may read it.
    links::SetClockForTests([this] { return nowMs.load(); });
    std::string settings = kSettings;
    // Goes in right after the first line, so the key lands in the [Prefs] section.
    settings.insert(settings.find('\n') + 1, "AskBeforeLinks=0\n");
    harness::WriteSettingsFile(settings);
    ASSERT_TRUE(harness::RunStartup());
    fake::clear();
  }
  void TearDown() override {
    // Listening stops first, because the clock function captures this fixture, which is destroyed
    // soon after.
    links::StopListening();
    links::SetClockForTests(nullptr);
  }
  wxString Status() const { return wxGetApp().frame->GetStatusBar()->GetStatusText(0); }
  std::atomic<int64_t> nowMs{1000000};
};

TEST_F(HandOvers, AFloodIsRefusedAfterAFewWithOneNotice) {
  harness::ModalRecorder modals;
  std::vector<std::string> refusals;
  for (int i = 0; i < 10; ++i) {
    std::string error;
    if (!HandOver("iax:" + std::to_string(500 + i), &error)) refusals.push_back(error);
  }
  harness::Pump();
  // The clock does not move during the loop, so no allowance comes back: three links pass and the
  // other seven are refused.
  EXPECT_EQ(Dialled().size(), 3u);
  ASSERT_EQ(refusals.size(), 7u);
  EXPECT_NE(refusals[0].find("too many links"), std::string::npos) << refusals[0];
  EXPECT_EQ(Status(), "Links handed over too fast were refused.");
  // Clearing the text makes a second notice visible if one were shown for the next refusal.
  wxGetApp().frame->SetStatusText("", 0);
  std::string error;
  EXPECT_FALSE(HandOver("iax:600", &error));
  harness::Pump();
  EXPECT_EQ(Status(), "") << "one notice for the burst, not one per link";
  nowMs += 1000;  // two more a second
  EXPECT_TRUE(HandOver("iax:601", &error)) << error;
  EXPECT_TRUE(HandOver("iax:602", &error)) << error;
  EXPECT_FALSE(HandOver("iax:603", &error));
  EXPECT_TRUE(modals.shown.empty());
}

TEST_F(HandOvers, ALinkThatDialsNothingIsAnsweredAsAnError) {
  std::string error;
  fake::set_return("iaxc_call", -1);  // e.g. every line busy
  EXPECT_FALSE(HandOver("iax:700", &error));
  EXPECT_EQ(error, "the call could not be placed");
  fake::set_return("iaxc_call", 0);
  nowMs += 1000;
  EXPECT_FALSE(HandOver("iax:10.0.0.7/" + std::string(300, '7'), &error));
  EXPECT_NE(error.find("longer than 255"), std::string::npos) << error;
  EXPECT_TRUE(HandOver("iax:701", &error)) << error;
}

TEST_F(HandOvers, IdleClientsDelayNoRealLink) {
  const std::string socket = handover::SocketPath(std::string(wxGetHomeDir().utf8_str()));
  std::vector<int> idle;
  for (int i = 0; i < 5; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    // Connected but silent: these clients never send the line that the running side waits for.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    idle.push_back(fd);
  }
  std::string error;
  EXPECT_TRUE(HandOver("iax:800", &error)) << error;
  // Served while the idle ones still wait for their lines: none has been
  // answered or closed yet.
  for (int fd : idle) {
    char byte;
    // -1 with EAGAIN means open with nothing to read. A closed connection would give 0, and an
    // early answer a byte.
    EXPECT_EQ(::recv(fd, &byte, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
  }
  EXPECT_EQ(Dialled().size(), 1u);
  for (int fd : idle) {
    char reply[128];
    // Limits the wait to five seconds for each client, so a missing answer fails the test instead
    // of hanging it.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
    EXPECT_GT(n, 0) << "an idle client is given up on with an answer";
    if (n > 0) {
      EXPECT_EQ(std::string(reply, n).rfind("refused", 0), 0u);
    }
    ::close(fd);
  }
}

TEST(LinkAsk, AnotherProgramsLinkIsDialledOnlyWhenTheUserAgrees) {
  harness::WriteSettingsFile(kSettings);
  ASSERT_TRUE(harness::RunStartup());
  fake::clear();
  harness::ModalRecorder modals(wxID_NO);
  std::string error;
  // The sender is told of success before the user has decided, so true here does not mean that a
  // call was placed.
  EXPECT_TRUE(HandOver("iax:900", &error)) << "handed to the user: " << error;
  ASSERT_TRUE(harness::PumpUntil([&] { return !modals.shown.empty(); }));
  harness::Pump();
  EXPECT_TRUE(Dialled().empty()) << "declined";
  EXPECT_TRUE(wxGetApp().frame->GetStatusBar()->GetStatusText(0).Contains("you declined"));
  links::StopListening();
}

}  // namespace
