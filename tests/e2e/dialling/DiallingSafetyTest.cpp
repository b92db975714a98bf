// Targets that are never dialled, with the real engine: each refused entry
// tells the user why, and refused_targets.sh proves with a capture that no
// datagram left for any of them; a control call to 10.9.9.2 shows that the
// capture sees what does leave. Run by refused_targets.sh in a network
// namespace of its own, where "zero.test" and "mcast.test" resolve to
// addresses no call may go to.
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/statusbr.h>

#include <string>

#include "app/theApp.h"
#include "dial/Dial.h"
#include "e2e/gui/E2eSupport.h"
#include "frame/MyFrame.h"
#include "iaxc.h"

namespace {

// The welcome dialog of a first start, cancelled: no account exists.
class CancelDialogs : public wxModalDialogHook {
 public:
  CancelDialogs() { Register(); }

 protected:
  int Enter(wxDialog*) override { return wxID_CANCEL; }
  void Exit(wxDialog*) override {}
};

wxString Status(MyFrame* frame) { return frame->GetStatusBar()->GetStatusText(0); }

TEST(DiallingSafety, RefusedTargetsAreToldAndNeverDialled) {
  CancelDialogs cancel;
  iaxc_set_preferred_source_udp_port(0);
  MyFrame* frame = e2e::StartKalvane("");
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(wxGetApp().defaultAccount.empty());
  const struct {
    const char* entry;
    const char* told;  // part of the status text
  } cases[] = {
      // bare numbers: a resolver reads 600 as 0.0.2.88, 2001 as 0.0.7.209
      {"600", "No account to call 600 with: add one in Options > Accounts."},
      {"2001", "No account to call 2001 with"},
      {"4294967295", "No account to call 4294967295 with"},
      // addresses of "this network", multicast and broadcast
      {"0.0.2.88", "No account to call 0.0.2.88 with"},
      {"0.0.0.0/600", "is neither an account nor a server address"},
      {"224.0.0.1", "No account to call 224.0.0.1 with"},
      {"239.255.255.250:1900/600", "is neither an account nor a server address"},
      {"255.255.255.255", "No account to call 255.255.255.255 with"},
      {"[ff02::1]/600", "is neither an account nor a server address"},
      {"[::]", "No account to call [::] with"},
      {"0x7f000001", "No account to call 0x7f000001 with"},
      // a password with no number: never sent as the number
      {"carol:hunter2@10.9.9.2", "need a number after them"},
      // names that resolve to such addresses are refused by the engine
      {"zero.test/600", "no address a call can go to"},
      {"mcast.test", "no address a call can go to"},
  };
  for (const auto& c : cases) {
    frame->SetStatusText(wxString(), 0);
    Dial(c.entry);
    EXPECT_TRUE(e2e::PumpUntil([&] { return Status(frame).Contains(c.told); }, 5000))
        << c.entry << ": " << Status(frame);
    EXPECT_FALSE(Status(frame).Contains("hunter2")) << "a password shown: " << Status(frame);
  }
  // The engine's own check, for a dial string that bypasses the window.
  frame->SetStatusText(wxString(), 0);
  EXPECT_LT(iaxc_call(":@0.0.2.88/s"), 0);
  EXPECT_TRUE(e2e::PumpUntil([&] { return Status(frame).Contains("no call can go to"); }, 5000))
      << Status(frame);

  // The control: a server address is dialled, and the capture must see it.
  Dial("10.9.9.2/600");
  e2e::PumpUntil([] { return false; }, 1500);  // its first frames and retransmissions
  iaxc_dump_call();
  e2e::PumpUntil([] { return false; }, 500);
}

}  // namespace
