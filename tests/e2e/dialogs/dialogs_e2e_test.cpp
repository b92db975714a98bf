// The dialogs against the real engine and our IAX2 test peer on loopback:
// an account saved in the first-run dialog registers, a One Touch key dials,
// and a device chosen in the devices dialog is the one the engine uses.
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/modalhook.h>

#include <functional>
#include <string>

#include "app/theApp.h"
#include "audio/DevicesDialog.h"
#include "directory/DirectoryDialog.h"
#include "e2e/gui/E2eSupport.h"
#include "frame/MyFrame.h"
#include "gui/dialogs/drive.h"
#include "iaxc.h"

namespace {

using kalvane::test::JsonField;
using namespace dialogs_test;

// Answers every modal dialog without showing it, after `act` had its turn.
class ModalAnswers : public wxModalDialogHook {
 public:
  explicit ModalAnswers(std::function<void(wxDialog*)> act) : act_(std::move(act)) { Register(); }
  std::vector<wxString> titles;

 protected:
  int Enter(wxDialog* dialog) override {
    titles.push_back(dialog->GetTitle());
    if (act_) act_(dialog);
    return wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}

 private:
  std::function<void(wxDialog*)> act_;
};

MyFrame* Start(const std::string& settings) {
  iaxc_set_preferred_source_udp_port(0);  // a free port: e2e tests run side by side
  return e2e::StartKalvane(settings);
}

class DialogsEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(peer.port(), 0) << "the test peer did not start";
    host = "127.0.0.1:" + std::to_string(peer.port());
  }

  e2e::Peer peer;
  std::string host;
};

TEST_F(DialogsEndToEnd, AccountSavedAtFirstRunRegistersAtThePeer) {
  ModalAnswers modal([&](wxDialog* dialog) {
    if (dialog->GetTitle() != "Welcome to Kalvane!") return;
    Type(dialog, "AccountName", "office");
    Type(dialog, "HostName", host);
    Type(dialog, "UserName", "alice");
    Type(dialog, "Password", "secret");
    Type(dialog, "Confirm", "secret");
    Click(dialog, "Add");
  });
  ASSERT_NE(Start(""), nullptr);
  ASSERT_EQ(modal.titles, std::vector<wxString>{"Welcome to Kalvane!"});
  const std::string registered = peer.WaitFor({"\"registered\""});
  ASSERT_FALSE(registered.empty()) << "no registration reached the peer";
  EXPECT_EQ(JsonField(registered, "user"), "alice");
  EXPECT_EQ(JsonField(registered, "auth"), "md5");
}

TEST_F(DialogsEndToEnd, OneTouchKeyDialsThePeer) {
  ModalAnswers modal(nullptr);
  MyFrame* frame = Start("[Prefs]\nDefaultAccount=office\n[Accounts/office]\nHost=" + host +
                         "\nUsername=alice\nPassword=secret\n[OT/0]\nName=Desk\n"
                         // A value in quotes is stored quoted and escaped.
                         "Extension=\"\\\"desk\\\"\"\n"
                         "[PhoneBook/desk]\nExtension=4711\n");
  ASSERT_NE(frame, nullptr);
  ASSERT_FALSE(peer.WaitFor({"\"registered\""}).empty());

  DirectoryDialog dialog(frame);
  wxListCtrl* list = Control<wxListCtrl>(&dialog, "OTList");
  ASSERT_EQ(list->GetItemCount(), 1);
  SelectRow(list, 0);
  Click(&dialog, "DialOTList");
  const std::string call = peer.WaitFor({"\"call_new\""});
  ASSERT_FALSE(call.empty()) << "no NEW reached the peer";
  EXPECT_NE(call.find("\"CALLED_NUMBER\": \"4711\""), std::string::npos) << call;
}

TEST_F(DialogsEndToEnd, ChosenDevicesAreTheEnginesDevices) {
  ModalAnswers modal(nullptr);  // no account yet: the welcome dialog is cancelled
  MyFrame* frame = Start("");
  ASSERT_NE(frame, nullptr);
  DevicesDialog dialog(frame);
  Choose(&dialog, "InputDevice", "File Microphone");
  Choose(&dialog, "OutputDevice", "File Speaker");
  Choose(&dialog, "RingDevice", "File Headset");
  Click(&dialog, "wxID_APPLY");

  iaxc_audio_device* devices = nullptr;
  int count = 0, input = -1, output = -1, ring = -1;
  ASSERT_EQ(iaxc_audio_devices_get(&devices, &count, &input, &output, &ring), 0);
  ASSERT_GT(count, 0);
  auto name = [&](int id) {
    return id >= 0 && id < count ? std::string(devices[id].name) : std::string("(none)");
  };
  EXPECT_EQ(name(input), "File Microphone");
  EXPECT_EQ(name(output), "File Speaker");
  EXPECT_EQ(name(ring), "File Headset");
}

}  // namespace
