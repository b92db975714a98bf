// The local UDP port against the real engine and our IAX2 test peer on
// loopback: the port typed into the Misc page is saved and, after a
// restart, the one the peer sees the registration come from; a port that
// another program holds is told to the user with the one used instead.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/ffile.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <string>
#include <vector>

#include "app/theApp.h"
#include "e2e/gui/E2eSupport.h"
#include "frame/MyFrame.h"
#include "gui/dialogs/drive.h"
#include "iaxc.h"
#include "prefs/PrefsDialog.h"

namespace {

using kalvane::test::JsonField;
using namespace dialogs_test;

// A UDP port held open on every address, as another program would.
class HeldPort {
 public:
  HeldPort() : fd_(socket(AF_INET6, SOCK_DGRAM, 0)) {
    int off = 0;
    setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_any;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0) {
      socklen_t length = sizeof any;
      getsockname(fd_, reinterpret_cast<sockaddr*>(&any), &length);
      port_ = ntohs(any.sin6_port);
    }
  }
  ~HeldPort() {
    if (fd_ >= 0) close(fd_);
  }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// A port free a moment ago: held, then let go.
int FreePort() { return HeldPort().port(); }

class Warnings : public wxLog {
 public:
  Warnings() : previous_(wxLog::SetActiveTarget(this)) {}
  ~Warnings() override { wxLog::SetActiveTarget(previous_); }
  std::vector<wxString> messages;

 protected:
  void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
    if (level <= wxLOG_Warning) messages.push_back(msg);
  }

 private:
  wxLog* previous_;
};

std::string ReadSettings() {
  wxFFile file(wxGetHomeDir() + "/.Kalvane", "rb");
  wxString text;
  if (file.IsOpened()) file.ReadAll(&text);
  return std::string(text.utf8_str());
}

class LocalPortEndToEnd : public testing::Test {
 protected:
  std::string Account(const std::string& prefs = "") {
    return "[Prefs]\n" + prefs + "DefaultAccount=office\n[Accounts/office]\nHost=127.0.0.1:" +
           std::to_string(peer.port()) + "\nUsername=alice\nPassword=secret\n";
  }
  // The port of the next registration the peer sees; 0 when none comes.
  int RegisteredFromPort() {
    const std::string registered = peer.WaitFor({"\"registered\""});
    const std::string addr = JsonField(registered, "addr");
    const size_t colon = addr.rfind(':');
    return colon == std::string::npos ? 0 : std::stoi(addr.substr(colon + 1));
  }

  e2e::Peer peer;
};

TEST_F(LocalPortEndToEnd, PortSavedInTheMiscPageIsUsedAfterARestart) {
  iaxc_set_preferred_source_udp_port(0);  // the first run: any free port
  MyFrame* frame = e2e::StartKalvane(Account());
  ASSERT_NE(frame, nullptr);
  const int before = RegisteredFromPort();
  ASSERT_NE(before, 0) << "no registration reached the peer";
  const int chosen = FreePort();
  ASSERT_NE(chosen, 0);
  {
    PrefsDialog dialog(frame);
    Spin(&dialog, "LocalPort", chosen);
    Click(&dialog, "SaveMisc");
  }
  const std::string saved = ReadSettings();
  EXPECT_NE(saved.find("LocalPort=" + std::to_string(chosen)), std::string::npos) << saved;
  e2e::Screenshot("local-port-saved");

  // A restart: the engine stops with the program and starts again from the
  // saved file.
  wxGetApp().OnExit();
  frame->Destroy();
  e2e::Pump();
  frame = e2e::StartKalvane(saved);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(RegisteredFromPort(), chosen);
  EXPECT_EQ(iaxc_local_udp_port(), chosen);
}

TEST_F(LocalPortEndToEnd, TakenPortIsToldWithThePortUsedInstead) {
  HeldPort other;
  ASSERT_NE(other.port(), 0);
  Warnings warnings;
  MyFrame* frame = e2e::StartKalvane(Account("LocalPort=" + std::to_string(other.port()) + "\n"));
  ASSERT_NE(frame, nullptr);
  const int used = RegisteredFromPort();
  ASSERT_NE(used, 0) << "no registration reached the peer";
  EXPECT_NE(used, other.port());
  EXPECT_EQ(iaxc_local_udp_port(), used);
  const wxString expected = wxString::Format(
      "UDP port %d is in use by another program, so "
      "Kalvane uses port %d instead",
      other.port(), used);
  bool told = false;
  for (const wxString& message : warnings.messages) told = told || message.Contains(expected);
  EXPECT_TRUE(told) << (warnings.messages.empty() ? wxString("(nothing logged)")
                                                  : warnings.messages.front());
  PrefsDialog dialog(frame);
  EXPECT_EQ(Control<wxSpinCtrl>(&dialog, "LocalPort")->GetValue(), other.port());
  EXPECT_EQ(Control<wxStaticText>(&dialog, "LocalPortInUse")->GetLabel(),
            wxString::Format(" in use: %d (%d is taken)", used, other.port()));
}

}  // namespace
