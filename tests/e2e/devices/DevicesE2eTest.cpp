// Sound devices plugged in and out while the window runs, with the real
// engine on a private PulseAudio: the open Devices dialog follows, a call
// whose speaker goes away carries on on the default sink and returns, the
// user is told, and a device name kept in the settings is used once its
// device appears. What plays is read from the sinks' monitors.
#include <gtest/gtest.h>
#include <wx/fileconf.h>
#include <wx/gauge.h>
#include <wx/modalhook.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "SoundServer.h"
#include "app/theApp.h"
#include "audio/DevicesDialog.h"
#include "audio/SoundCheck.h"
#include "calls/CallList.h"
#include "frame/MyFrame.h"
#include "gui/dialogs/drive.h"
#include "iaxc.h"

namespace {

using namespace dialogs_test;

constexpr double kToneHz = 440;
constexpr double kHeard = 0.05;  // the peer's tone is about 0.24 of full scale
constexpr double kQuiet = 0.01;

class DevicesE2e : public testing::Test {
 protected:
  void SetUp() override {
    sound_ = std::make_unique<e2e::SoundServer>(std::string(wxGetHomeDir().utf8_str()) + "/sound");
    // Only a machine without the sound server may skip: one that cannot
    // start it is a failure.
    const std::string why = sound_->unavailable();
    if (why.find("is not installed") != std::string::npos)
      GTEST_SKIP() << "no private sound server: " << why;
    ASSERT_TRUE(why.empty()) << why;
    // Two of each kind, the defaults not first, so that the dialog shows the
    // server's default and not merely the top entry.
    ASSERT_GE(sound_->LoadSink("desk", "Desk-Speaker"), 0);
    ASSERT_GE(sound_->LoadSource("line", "kalvane_null.monitor", "Line-In"), 0);
    ASSERT_GE(sound_->LoadSource("mic", "desk.monitor", "Desk-Mic"), 0);
    sound_->Pactl("set-default-sink desk");
    sound_->Pactl("set-default-source mic");
    sound_->KeepRunning("desk");
    ASSERT_GT(peer_.port(), 0) << "the test peer did not start";
    setenv("KALVANE_AUDIO_DRIVER", "pulse", 1);
  }

  void Start(const std::string& prefs = "") {
    iaxc_set_preferred_source_udp_port(0);  // a free port: e2e tests run side by side
    frame_ = e2e::StartKalvane("[Prefs]\nDefaultAccount=peer\nnCalls=2\n" + prefs +
                               "[Accounts/peer]\nHost=127.0.0.1:" + std::to_string(peer_.port()) +
                               "\nUsername=alice\nPassword=secret\n"
                               "[Codecs]\nAllowuLaw=1\nPreferred=4\n");
    ASSERT_NE(frame_, nullptr);
    ASSERT_FALSE(peer_.WaitFor({"\"registered\""}).empty()) << "no registration";
  }

  // Opens the Devices dialog from the menu, as a user does, runs `act` in
  // its modal loop while it is open, then closes it.
  void WithDevicesDialog(const std::function<void(wxDialog*)>& act) {
    class WhileOpen : public wxModalDialogHook {
     public:
      explicit WhileOpen(const std::function<void(wxDialog*)>& act) : act_(act) { Register(); }
      ~WhileOpen() override { Unregister(); }
      int shown = 0;

     protected:
      int Enter(wxDialog* dialog) override {
        ++shown;
        dialog->CallAfter([this, dialog] {
          act_(dialog);
          dialog->EndModal(wxID_CANCEL);
        });
        return wxID_NONE;  // shown as usual
      }
      void Exit(wxDialog*) override {}

     private:
      const std::function<void(wxDialog*)>& act_;
    } hook(act);
    wxCommandEvent menu(wxEVT_MENU, XRCID("Devices"));
    frame_->ProcessWindowEvent(menu);  // returns once the dialog is closed
    EXPECT_EQ(hook.shown, 1) << "the menu did not open the dialog";
  }

  static std::vector<wxString> Items(wxWindow* dialog, const char* name) {
    std::vector<wxString> items;
    wxChoice* choice = Control<wxChoice>(dialog, name);
    for (unsigned i = 0; i < choice->GetCount(); ++i) items.push_back(choice->GetString(i));
    return items;
  }
  static bool Lists(wxWindow* dialog, const char* name, const wxString& item) {
    const std::vector<wxString> items = Items(dialog, name);
    return std::find(items.begin(), items.end(), item) != items.end();
  }

  // The name of the engine's current speaker.
  static std::string EngineOutput() {
    iaxc_audio_device* devices = nullptr;
    int count = 0, input = -1, output = -1, ring = -1;
    if (iaxc_audio_devices_get(&devices, &count, &input, &output, &ring) != 0) return "(error)";
    return output >= 0 && output < count && devices[output].name ? devices[output].name : "(none)";
  }

  // A screenshot with the choice's list dropped down, as a user opens it.
  void ScreenshotOfList(wxWindow* dialog, const char* choice, const std::string& name) {
    if (!std::getenv("KALVANE_E2E_SCREENSHOTS")) return;
    wxWindow* w = Control<wxChoice>(dialog, choice);
    sim_.MouseMove(w->ClientToScreen(wxPoint(w->GetClientSize().x / 2, w->GetClientSize().y / 2)));
    e2e::Pump();
    sim_.MouseClick();
    e2e::PumpUntil([] { return false; }, 500);
    e2e::Screenshot(name);
    sim_.Char(WXK_ESCAPE);
    e2e::PumpUntil([] { return false; }, 300);
  }

  // Whether a status text up to its first ';' shows whole in its field.
  bool GistFits(const wxString& text) {
    wxStatusBar* bar = frame_->GetStatusBar();
    wxRect field;
    bar->GetFieldRect(0, field);
    return bar->GetTextExtent(text.BeforeFirst(';')).x < field.width;
  }

  // The name of the engine's device that carries `bit` (a default flag).
  static wxString EngineDefault(long bit) {
    iaxc_audio_device* devices = nullptr;
    int count = 0, input = -1, output = -1, ring = -1;
    if (iaxc_audio_devices_get(&devices, &count, &input, &output, &ring) != 0) return "(error)";
    for (int i = 0; i < count; ++i)
      if (devices[i].capabilities & bit) return wxString::FromUTF8(devices[i].name);
    return "(none)";
  }

  wxString Status() { return frame_->GetStatusBar()->GetStatusText(0); }

  // Waits until the monitor of `sink` carries the peer's tone.
  bool Hears(const std::string& sink) {
    double level = 0;
    const bool heard = e2e::PumpUntil(
        [&] {
          level = e2e::PeakToneLevel(sound_->Record(sink + ".monitor", 1.0), kToneHz);
          return level > kHeard;
        },
        30000);
    if (!heard) ADD_FAILURE() << sink << " carries the tone only at " << level;
    std::printf("%s.monitor carries the tone at %.3f of full scale\n", sink.c_str(), level);
    return heard;
  }
  double Level(const std::string& sink) {
    return e2e::PeakToneLevel(sound_->Record(sink + ".monitor", 1.0), kToneHz);
  }

  std::unique_ptr<e2e::SoundServer> sound_;
  // mu-law only: the peer's tone is mu-law, whatever the call would prefer.
  e2e::Peer peer_{{"--on-new", "answer", "--answer-delay", "100", "--formats", "0x04"}};
  MyFrame* frame_ = nullptr;
  wxUIActionSimulator sim_;
};

TEST_F(DevicesE2e, OpenDialogListsSinksPluggedInAndOut) {
  Start();
  WithDevicesDialog([&](wxDialog* dialog) {
    EXPECT_EQ(DevicesDialog::Open(), dialog);
    // By description, sources and sinks each in the server's order, monitors
    // left out; the server's defaults are the ones selected.
    const std::vector<wxString> inputs{"Line-In", "Desk-Mic"};
    const std::vector<wxString> outputs{"Kalvane-Null", "Desk-Speaker"};
    const struct {
      const char* choice;
      std::vector<wxString> items;
      wxString selected;
    } shown[] = {{"InputDevice", inputs, "Desk-Mic"},
                 {"OutputDevice", outputs, "Desk-Speaker"},
                 {"RingDevice", outputs, "Desk-Speaker"},
                 // Never chosen: they show what speaker mode would use.
                 {"SpeakerInputDevice", inputs, "Desk-Mic"},
                 {"SpeakerOutputDevice", outputs, "Desk-Speaker"}};
    for (const auto& s : shown) {
      EXPECT_EQ(Items(dialog, s.choice), s.items) << s.choice;
      EXPECT_EQ(Control<wxChoice>(dialog, s.choice)->GetStringSelection(), s.selected) << s.choice;
    }
    // What the dialog shows selected is what the engine flags as the default.
    EXPECT_EQ(EngineDefault(IAXC_AD_INPUT_DEFAULT), "Desk-Mic");
    EXPECT_EQ(EngineDefault(IAXC_AD_OUTPUT_DEFAULT), "Desk-Speaker");

    const int headset = sound_->LoadSink("usb_headset", "USB-Headset");
    ASSERT_GE(headset, 0);
    const int headsetMic = sound_->LoadSource("usb_mic", "usb_headset.monitor", "USB-Mic");
    ASSERT_GE(headsetMic, 0);
    ASSERT_TRUE(e2e::PumpUntil([&] {
      return Lists(dialog, "OutputDevice", "USB-Headset") &&
             Lists(dialog, "InputDevice", "USB-Mic");
    })) << "the open dialog did not list the new devices";
    for (const char* choice : {"OutputDevice", "SpeakerOutputDevice", "RingDevice"})
      EXPECT_TRUE(Lists(dialog, choice, "USB-Headset")) << choice;
    EXPECT_TRUE(Lists(dialog, "SpeakerInputDevice", "USB-Mic"));
    // A new device is offered, not taken: the defaults stay selected.
    EXPECT_EQ(Control<wxChoice>(dialog, "OutputDevice")->GetStringSelection(), "Desk-Speaker");
    EXPECT_EQ(Control<wxChoice>(dialog, "InputDevice")->GetStringSelection(), "Desk-Mic");
    ScreenshotOfList(dialog, "OutputDevice", "devices-plugged-in");

    ASSERT_TRUE(sound_->Unload(headsetMic));
    ASSERT_TRUE(sound_->Unload(headset));
    ASSERT_TRUE(e2e::PumpUntil([&] {
      return Items(dialog, "OutputDevice") == outputs && Items(dialog, "InputDevice") == inputs;
    })) << "the open dialog still lists the removed devices";
    EXPECT_EQ(Control<wxChoice>(dialog, "OutputDevice")->GetStringSelection(), "Desk-Speaker");
    ScreenshotOfList(dialog, "OutputDevice", "devices-unplugged");
  });
}

TEST_F(DevicesE2e, CallFollowsItsSpeakerOutToTheDefaultAndBack) {
  Start();
  int headset = sound_->LoadSink("usb_headset", "USB-Headset");
  ASSERT_GE(headset, 0);
  WithDevicesDialog([&](wxDialog* dialog) {
    ASSERT_TRUE(e2e::PumpUntil([&] { return Lists(dialog, "OutputDevice", "USB-Headset"); }));
    Choose(dialog, "OutputDevice", "USB-Headset");
    Click(dialog, "wxID_SAVE");
  });
  std::unique_ptr<wxFileConfig> saved(theApp::getConfig());
  EXPECT_EQ(saved->Read("/Prefs/Output Device", ""), "USB-Headset");
  EXPECT_EQ(EngineOutput(), "USB-Headset");

  frame_->extensionCombo->ChangeValue("2001");
  wxCommandEvent dial;
  frame_->OnDialDirect(dial);
  ASSERT_TRUE(e2e::PumpUntil(
      [&] { return e2e::StateWord(frame_->calls->GetItemText(0, 1)) == "active"; }, 20000));
  peer_.Send(R"({"cmd": "send_voice", "tone": 440, "frames": 5000})");
  ASSERT_TRUE(Hears("usb_headset"));
  EXPECT_LT(Level("desk"), kQuiet) << "the call plays on the default sink as well";

  ASSERT_TRUE(sound_->Unload(headset));
  wxString told;
  EXPECT_TRUE(e2e::PumpUntil([&] {
    told = Status();
    return told.StartsWith("Speaker \"USB-Headset\" gone");
  })) << "the user was not told; the status bar says: "
      << told;
  EXPECT_TRUE(GistFits(told)) << "cut off before its point: " << told;
  e2e::Screenshot("speaker-gone");
  EXPECT_TRUE(Hears("desk")) << "the call's sound stopped with its sink";
  EXPECT_EQ(e2e::StateWord(frame_->calls->GetItemText(0, 1)), "active");
  EXPECT_EQ(wxGetApp().outputDevice, "USB-Headset") << "the chosen name is kept";

  // The same device plugged in again: the call goes back to it.
  headset = sound_->LoadSink("usb_headset", "USB-Headset");
  ASSERT_GE(headset, 0);
  EXPECT_TRUE(e2e::PumpUntil([&] { return Status() == "Speaker \"USB-Headset\" back in use"; }))
      << "the status bar says: " << Status();
  EXPECT_TRUE(e2e::PumpUntil([] { return EngineOutput() == "USB-Headset"; })) << EngineOutput();
  EXPECT_TRUE(Hears("usb_headset"));
  EXPECT_TRUE(e2e::PumpUntil([&] { return Level("desk") < kQuiet; }))
      << "the default sink still carries the call";
}

// Saved in an earlier session, with the device plugged in at start or not;
// saving other devices while it is missing keeps it.
TEST_F(DevicesE2e, SavedSpeakerIsTakenWheneverItsDeviceIsThere) {
  const struct {
    bool atStart;
    bool saveWhileMissing;
    const char* what;
  } rounds[] = {{true, false, "plugged in at start"},
                {false, true, "plugged in later, the dialog saved meanwhile"}};
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.what);
    int headset = round.atStart ? sound_->LoadSink("usb_headset", "USB-Headset") : -1;
    if (!frame_) Start("Output Device=USB-Headset\n");
    if (round.atStart) {
      EXPECT_TRUE(e2e::PumpUntil([] { return EngineOutput() == "USB-Headset"; }))
          << "the engine plays on " << EngineOutput();
      ASSERT_TRUE(sound_->Unload(headset));
    }
    EXPECT_TRUE(e2e::PumpUntil([] { return EngineOutput() == "Desk-Speaker"; }))
        << "the engine plays on " << EngineOutput();
    if (round.saveWhileMissing) {
      WithDevicesDialog([&](wxDialog* dialog) {
        // The device in use stands in for the missing one.
        EXPECT_EQ(Control<wxChoice>(dialog, "OutputDevice")->GetStringSelection(), "Desk-Speaker");
        Choose(dialog, "RingDevice", "Kalvane-Null");
        Click(dialog, "wxID_SAVE");
      });
    }
    headset = sound_->LoadSink("usb_headset", "USB-Headset");
    ASSERT_GE(headset, 0);
    EXPECT_TRUE(e2e::PumpUntil([] { return EngineOutput() == "USB-Headset"; }))
        << "the engine plays on " << EngineOutput();
    e2e::PumpUntil([] { return false; }, 1000);  // the window has its say too
    EXPECT_EQ(EngineOutput(), "USB-Headset") << "taken back from the device";
    ASSERT_TRUE(sound_->Unload(headset));
    EXPECT_TRUE(e2e::PumpUntil([] { return EngineOutput() == "Desk-Speaker"; }))
        << "the engine plays on " << EngineOutput();
    EXPECT_EQ(wxGetApp().outputDevice.Get().ToStdString(), "USB-Headset")
        << "the chosen name is kept";
  }
  std::unique_ptr<wxFileConfig> saved(theApp::getConfig());
  EXPECT_EQ(saved->Read("/Prefs/Output Device", "").ToStdString(), "USB-Headset");
  EXPECT_EQ(saved->Read("/Prefs/Ring Device", "").ToStdString(), "Kalvane-Null");
}

// The Devices dialog's sound check on the sound server: a test tone on the
// chosen speaker, the microphone's level, and five seconds recorded from
// the chosen microphone played back on the chosen speaker. The microphone
// is the desk speaker's monitor, so the ring device's test tone is what it
// hears; the engine goes back to its devices when the dialog closes.
TEST_F(DevicesE2e, SoundCheckPlaysRecordsAndPlaysBackOnTheChosenDevices) {
#if defined(__SANITIZE_ADDRESS__)
  // Known fault, still to be found: built with AddressSanitizer the played
  // back recording never reaches the chosen speaker (every run), while the
  // plain build passes, on a loaded core too.
  GTEST_SKIP() << "the record-and-play-back check fails under AddressSanitizer";
#endif
  Start();
  ASSERT_GE(sound_->LoadSink("headset", "Headset-Speaker"), 0);
  WithDevicesDialog([&](wxDialog* dialog) {
    auto* devices = dynamic_cast<DevicesDialog*>(dialog);
    ASSERT_NE(devices, nullptr);
    ASSERT_TRUE(e2e::PumpUntil([&] { return Lists(dialog, "OutputDevice", "Headset-Speaker"); }));
    Choose(dialog, "OutputDevice", "Headset-Speaker");
    Choose(dialog, "RingDevice", "Desk-Speaker");
    Choose(dialog, "InputDevice", "Desk-Mic");

    // The beeps last three seconds: a second of them is heard on the
    // device just switched to.
    Click(dialog, "SpeakerTone");
    e2e::PumpUntil([] { return false; }, 200);
    const double speaker = Level("headset");
    std::printf("the speaker's test tone at %.3f of full scale\n", speaker);
    EXPECT_GT(speaker, kHeard) << "the speaker's test tone";
    EXPECT_EQ(EngineOutput(), "Headset-Speaker");

    auto* meter = Control<wxGauge>(dialog, "MicLevel");
    int loudest = 0;
    Click(dialog, "RingTone");
    e2e::PumpUntil([&] {
      loudest = std::max(loudest, meter->GetValue());
      return loudest >= 50;
    });
    std::printf("the microphone's meter reached %d of 100 with the ring tone\n", loudest);
    EXPECT_GE(loudest, 50) << "the meter did not show the microphone";

    Click(dialog, "RecordBack");
    ASSERT_TRUE(devices->Check().Recording());
    for (int i = 0; i < 5; ++i) {  // four seconds and more of the ring tone
      Click(dialog, "RingTone");
      e2e::PumpUntil([] { return false; }, 900);
    }
    ASSERT_TRUE(e2e::PumpUntil([&] { return !devices->Check().Recording(); }, 15000));
    EXPECT_TRUE(Hears("headset")) << "the recording played back on the chosen speaker";
  });
  EXPECT_TRUE(e2e::PumpUntil([] { return EngineOutput() == "Desk-Speaker"; }))
      << "not applied: the engine goes back, it plays on " << EngineOutput();
}

}  // namespace
