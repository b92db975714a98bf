// The audio devices dialog on the real window, with the engine test double's
// device list.
#include <gtest/gtest.h>

#include "audio/DevicesDialog.h"
#include "dialog_helpers.h"
#include "frame/MyFrame.h"

using namespace dialogs_test;

namespace {

constexpr long kIn = IAXC_AD_INPUT, kOut = IAXC_AD_OUTPUT, kRing = IAXC_AD_RING;

class DevicesTest : public testing::Test {
 protected:
  void SetUp() override {
    fake::set_devices({{"Mic", kIn},
                       {"Speakers", kOut | kRing},
                       {"Headset", kIn | kOut | kRing},
                       {"Playback only", kOut},
                       {"Headset", kIn | kOut | kRing}},
                      /*input=*/2, /*output=*/1, /*ring=*/3);
    frame = harness::BuildFrame();
    fake::clear();
  }

  std::vector<wxString> Items(wxWindow* dialog, const char* name) {
    std::vector<wxString> items;
    wxChoice* choice = Control<wxChoice>(dialog, name);
    for (unsigned i = 0; i < choice->GetCount(); ++i) items.push_back(choice->GetString(i));
    return items;
  }

  ButtonState Buttons(wxWindow* dialog) {
    return ButtonsOf(dialog, "wxID_SAVE", "wxID_APPLY", "wxID_CANCEL");
  }

  MyFrame* frame = nullptr;
};

TEST_F(DevicesTest, ChoicesListDevicesByCapability) {
  wxGetApp().speakerInputDevice = "Mic";
  wxGetApp().speakerOutputDevice = "Gone";
  harness::LogRecorder log;
  DevicesDialog dialog(frame);
  EXPECT_TRUE(log.messages.empty()) << "the built-in layout is complete";
  EXPECT_EQ(dialog.GetTitle(), "Audio Devices");
  const std::vector<wxString> inputs{"Mic", "Headset", "Headset"};
  const std::vector<wxString> outputs{"Speakers", "Headset", "Playback only", "Headset"};
  const std::vector<wxString> rings{"Speakers", "Headset", "Headset"};
  EXPECT_EQ(Items(&dialog, "InputDevice"), inputs);
  EXPECT_EQ(Items(&dialog, "SpeakerInputDevice"), inputs);
  EXPECT_EQ(Items(&dialog, "OutputDevice"), outputs);
  EXPECT_EQ(Items(&dialog, "SpeakerOutputDevice"), outputs);
  EXPECT_EQ(Items(&dialog, "RingDevice"), rings);

  // The engine's current devices are shown; a name shown twice selects the first.
  EXPECT_EQ(Control<wxChoice>(&dialog, "InputDevice")->GetSelection(), 1);
  EXPECT_EQ(Control<wxChoice>(&dialog, "OutputDevice")->GetStringSelection(), "Speakers");
  EXPECT_EQ(Control<wxChoice>(&dialog, "SpeakerInputDevice")->GetStringSelection(), "Mic");
  // A remembered device not plugged in: what the engine would use stands in.
  EXPECT_EQ(Control<wxChoice>(&dialog, "SpeakerOutputDevice")->GetStringSelection(), "Speakers");
  // Device 3 cannot ring: nothing selected there, and ringDevice is untouched.
  EXPECT_EQ(Control<wxChoice>(&dialog, "RingDevice")->GetSelection(), wxNOT_FOUND);
  // Opening remembers the engine's current normal pair.
  EXPECT_EQ(wxGetApp().inputDevice, "Headset");
  EXPECT_EQ(wxGetApp().outputDevice, "Speakers");
  EXPECT_EQ(Buttons(&dialog), kUnchanged);
  EXPECT_TRUE(Engine("iaxc_audio_devices_set").empty());
}

TEST_F(DevicesTest, ButtonStatesThroughChangeApplySave) {
  DevicesDialog dialog(frame);
  const struct {
    std::function<void()> act;
    ButtonState expected;
    const char* what;
  } steps[] = {
      {[&] { Choose(&dialog, "InputDevice", "Mic"); }, kChanged, "choice changed"},
      {[&] { Click(&dialog, "wxID_APPLY"); }, kApplied, "applied"},
      {[&] { Tick(&dialog, "RingOnSpeaker", true); }, kChanged, "check box changed"},
      {[&] { Click(&dialog, "wxID_SAVE"); }, kUnchanged, "saved"},
      {[&] { Choose(&dialog, "RingDevice", "Speakers"); }, kChanged, "ring changed"},
      {[&] { Click(&dialog, "wxID_APPLY"); }, kApplied, "applied again"},
      {[&] { Click(&dialog, "wxID_SAVE"); }, kUnchanged, "saved after apply"},
  };
  for (const auto& s : steps) {
    s.act();
    EXPECT_EQ(Buttons(&dialog), s.expected) << s.what << ": " << Describe(Buttons(&dialog));
  }
}

TEST_F(DevicesTest, ApplySelectsTheNormalPairEvenInSpeakerMode) {
  frame->speakerMode = true;
  DevicesDialog dialog(frame);
  Choose(&dialog, "InputDevice", "Mic");
  Choose(&dialog, "OutputDevice", "Playback only");
  Choose(&dialog, "SpeakerInputDevice", "Headset");
  Choose(&dialog, "SpeakerOutputDevice", "Headset");
  Choose(&dialog, "RingDevice", "Speakers");
  Click(&dialog, "wxID_APPLY");
  // Mic is device 0, Playback only 3, Speakers 1.
  EXPECT_EQ(Engine("iaxc_audio_devices_set"),
            (std::vector<std::vector<std::string>>{{"0", "3", "1"}}));
  EXPECT_TRUE(frame->speakerMode);
  theApp& app = wxGetApp();
  EXPECT_EQ(app.speakerInputDevice, "Headset");
  EXPECT_EQ(app.speakerOutputDevice, "Headset");
  EXPECT_EQ(app.ringDevice, "Speakers");
  EXPECT_FALSE(SettingsOnDisk()->Exists("/Prefs/Input Device")) << "Apply writes nothing";
  Click(&dialog, "wxID_SAVE");
  EXPECT_EQ(Engine("iaxc_audio_devices_set").size(), 2u) << "Save applies again";
}

TEST_F(DevicesTest, SaveWritesTheSixKeys) {
  DevicesDialog dialog(frame);
  Choose(&dialog, "InputDevice", "Mic");
  Choose(&dialog, "SpeakerInputDevice", "Headset");
  Tick(&dialog, "RingOnSpeaker", true);
  Click(&dialog, "wxID_SAVE");
  auto saved = SettingsOnDisk();
  const struct {
    const char* key;
    const char* value;
  } keys[] = {{"Input Device", "Mic"},
              {"Output Device", "Speakers"},
              {"Speaker Input Device", "Headset"},
              {"Speaker Output Device", ""},
              {"Ring Device", ""},
              {"RingOnSpeaker", "1"}};
  for (const auto& k : keys) {
    EXPECT_TRUE(saved->Exists(wxString("/Prefs/") + k.key)) << k.key;
    EXPECT_EQ(saved->Read(wxString("/Prefs/") + k.key, "x"), k.value) << k.key;
  }
  EXPECT_TRUE(frame->ringOnSpeaker);
}

TEST_F(DevicesTest, RingOnSpeakerIsShownFromTheWindow) {
  for (bool on : {false, true}) {
    frame->ringOnSpeaker = on;
    DevicesDialog dialog(frame);
    EXPECT_EQ(Ticked(&dialog, "RingOnSpeaker"), on);
    EXPECT_EQ(Control<wxCheckBox>(&dialog, "RingOnSpeaker")->GetLabel(),
              "Incoming ring on PC speaker");
  }
}

TEST_F(DevicesTest, NoDevicesLeavesEmptyChoices) {
  fake::set_devices({}, -1, -1, -1);
  DevicesDialog dialog(frame);
  EXPECT_TRUE(Items(&dialog, "InputDevice").empty());
  Tick(&dialog, "RingOnSpeaker", true);
  Click(&dialog, "wxID_SAVE");
  EXPECT_EQ(SettingsOnDisk()->Read("/Prefs/Input Device", "x"), "");
}

TEST_F(DevicesTest, DeviceEventsRefreshTheOpenDialogAndTakeBackAReturningDevice) {
  DevicesDialog dialog(frame);  // remembers Headset and Speakers as the normal pair
  EXPECT_EQ(DevicesDialog::Open(), &dialog);
  Choose(&dialog, "InputDevice", "Mic");  // picked, not applied
  iaxc_event changed{};
  changed.type = IAXC_EVENT_AUDIO_DEVICES;

  // Speakers unplugged, a USB headset plugged in; the engine plays on it.
  fake::set_devices(
      {{"Mic", kIn}, {"USB Headset", kIn | kOut | kRing}, {"Headset", kIn | kOut | kRing}}, 2, 1,
      1);
  fake::clear();
  EXPECT_EQ(frame->HandleIAXEvent(&changed), 1);
  const std::vector<wxString> inputs{"Mic", "USB Headset", "Headset"};
  EXPECT_EQ(Items(&dialog, "InputDevice"), inputs);
  EXPECT_EQ(Items(&dialog, "OutputDevice"), (std::vector<wxString>{"USB Headset", "Headset"}));
  EXPECT_EQ(Control<wxChoice>(&dialog, "InputDevice")->GetStringSelection(), "Mic");
  EXPECT_EQ(Control<wxChoice>(&dialog, "OutputDevice")->GetStringSelection(), "USB Headset");
  // The remembered names are selected again; Speakers is missing, so kept.
  EXPECT_EQ(Engine("iaxc_audio_devices_set"),
            (std::vector<std::vector<std::string>>{{"2", "1", "1"}}));
  EXPECT_EQ(wxGetApp().outputDevice, "Speakers");

  // Speakers back: the engine is sent back to them and the dialog follows.
  fake::set_devices({{"Mic", kIn},
                     {"USB Headset", kIn | kOut | kRing},
                     {"Headset", kIn | kOut | kRing},
                     {"Speakers", kOut | kRing}},
                    2, 1, 1);
  fake::clear();
  frame->HandleIAXEvent(&changed);
  EXPECT_EQ(Engine("iaxc_audio_devices_set"),
            (std::vector<std::vector<std::string>>{{"2", "3", "1"}}));
  EXPECT_EQ(Control<wxChoice>(&dialog, "OutputDevice")->GetStringSelection(), "Speakers");
  EXPECT_EQ(Control<wxChoice>(&dialog, "InputDevice")->GetStringSelection(), "Mic");
  EXPECT_EQ(Buttons(&dialog), kChanged) << "a refresh neither applies nor discards";
}

TEST_F(DevicesTest, DeviceShownForAMissingOrUnchosenOneIsNotSavedAsTheChoice) {
  const struct {
    const char* choice;
    const char* key;
    const char* remembered;  // "" for never chosen
    const char* pick;        // what the user picks there, or null
    const char* shown;       // before any pick
    const char* saved;
  } cases[] = {
      {"OutputDevice", "Output Device", "Speakers", nullptr, "Headset", "Speakers"},
      {"OutputDevice", "Output Device", "Speakers", "Headset", "Headset", "Headset"},
      // A speaker pair never chosen shows what the engine would use.
      {"SpeakerInputDevice", "Speaker Input Device", "", nullptr, "Mic", ""},
      {"SpeakerInputDevice", "Speaker Input Device", "", "Mic", "Mic", "Mic"},
      {"SpeakerOutputDevice", "Speaker Output Device", "", nullptr, "Headset", ""},
      {"SpeakerOutputDevice", "Speaker Output Device", "", "Headset", "Headset", "Headset"},
      {"SpeakerOutputDevice", "Speaker Output Device", "Gone", nullptr, "Headset", "Gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.choice) + " remembered '" + c.remembered + "', " +
                 (c.pick ? c.pick : "untouched"));
    // Nothing named Speakers or Gone is plugged in; the engine is on Mic and Headset.
    fake::set_devices({{"Mic", kIn}, {"Headset", kIn | kOut | kRing}}, 0, 1, 1);
    theApp& app = wxGetApp();
    app.inputDevice = "Mic";
    app.outputDevice = "Speakers";
    app.speakerInputDevice = app.speakerOutputDevice = "";
    PreferenceRef<wxString>* const remembered[] = {&app.outputDevice, &app.speakerInputDevice,
                                                   &app.speakerOutputDevice};
    const wxString choices[] = {"OutputDevice", "SpeakerInputDevice", "SpeakerOutputDevice"};
    for (int i = 0; i < 3; ++i)
      if (choices[i] == c.choice) *remembered[i] = c.remembered;
    DevicesDialog dialog(frame);
    EXPECT_EQ(Control<wxChoice>(&dialog, c.choice)->GetStringSelection(), c.shown);
    EXPECT_EQ(app.outputDevice, "Speakers") << "opening forgot the remembered device";
    if (c.pick) Choose(&dialog, c.choice, c.pick);
    Choose(&dialog, "InputDevice", "Mic");
    Click(&dialog, "wxID_SAVE");
    EXPECT_EQ(SettingsOnDisk()->Read(wxString("/Prefs/") + c.key, "x"), c.saved);
    EXPECT_EQ(SettingsOnDisk()->Read("/Prefs/Input Device", "x"), "Mic");
    // Still shown after the save, and after the engine's list changes.
    EXPECT_EQ(Control<wxChoice>(&dialog, c.choice)->GetStringSelection(),
              c.pick ? c.pick : c.shown);
    dialog.RefreshDevices();
    EXPECT_EQ(Control<wxChoice>(&dialog, c.choice)->GetStringSelection(),
              c.pick ? c.pick : c.shown);
  }
}

TEST_F(DevicesTest, SpeakerModeShowsTheRememberedNormalPair) {
  theApp& app = wxGetApp();
  app.inputDevice = "Mic";
  app.outputDevice = "Speakers";
  frame->speakerMode = true;  // the engine is on the speaker pair, Headset
  DevicesDialog dialog(frame);
  EXPECT_EQ(Control<wxChoice>(&dialog, "InputDevice")->GetStringSelection(), "Mic");
  EXPECT_EQ(Control<wxChoice>(&dialog, "OutputDevice")->GetStringSelection(), "Speakers");
  EXPECT_EQ(app.inputDevice, "Mic");
}

}  // namespace
