// The audio devices dialog on the real window, with the engine test double's
// device list.
#include <gtest/gtest.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include "app/Meter.h"
#include "audio/DevicesDialog.h"
#include "audio/SoundCheck.h"
#include "calls/StatusNotice.h"
#include "dialog_helpers.h"
#include "frame/MyFrame.h"

using namespace dialogs_test;

namespace {

// Drives the audio devices dialog through its named controls and checks the effects in three
// places: the calls recorded by the engine double, the device names the application remembers, and
// the settings file on disk. SetUp installs a device list, builds a frame and clears the call
// record, so a test sees only the engine calls it caused. Tests then set the remembered names or
// the mode first and construct the dialog afterwards, since its choices are filled on
// construction. Some let the dialog go out of scope on purpose, because closing it also stops
// checks and switches devices back.
constexpr long kIn = IAXC_AD_INPUT, kOut = IAXC_AD_OUTPUT, kRing = IAXC_AD_RING;

class DevicesTest : public testing::Test {
 protected:
  void SetUp() override {
    // A device's position in this list is the number the engine calls use: Mic 0, Speakers 1,
    // Headset 2, Playback only 3 and a second Headset 4. The current ring device, 3, has no ring
    // capability, and the first test relies on that.
    fake::set_devices({{"Mic", kIn},
                       {"Speakers", kOut | kRing},
                       {"Headset", kIn | kOut | kRing},
                       {"Playback only", kOut},
                       {"Headset", kIn | kOut | kRing}},
                      /*input=*/2, /*output=*/1, /*ring=*/3);
    frame = harness::BuildFrame();
    // Drops the calls made while the frame was built; the device list stays in place.
    fake::clear();
  }

  // Keeps display order and duplicates, so comparing the result checks the order of the devices as
  // well as which ones are offered.
  std::vector<wxString> Items(wxWindow* dialog, const char* name) {
    std::vector<wxString> items;
    wxChoice* choice = Control<wxChoice>(dialog, name);
    for (unsigned i = 0; i < choice->GetCount(); ++i) items.push_back(choice->GetString(i));
    return items;
  }

  ButtonState Buttons(wxWindow* dialog) {
    return ButtonsOf(dialog, "wxID_SAVE", "wxID_APPLY", "wxID_CANCEL");
  }

  // Set anew by SetUp for each test, and null until then; nothing in this fixture deletes it.
  MyFrame* frame = nullptr;
};

TEST_F(DevicesTest, ChoicesListDevicesByCapability) {
  // Both names must be in place before the dialog is constructed. Mic is in the device list; Gone
  // is not, so it plays a remembered device that is unplugged.
  wxGetApp().speakerInputDevice = "Mic";
  wxGetApp().speakerOutputDevice = "Gone";
  // Has to exist before the dialog, or messages logged during construction would be missed.
  harness::LogRecorder log;
  DevicesDialog dialog(frame);
  EXPECT_TRUE(log.messages.empty()) << "the built-in layout is complete";
  EXPECT_EQ(dialog.GetTitle(), "Audio Devices");
  // Devices 0, 2 and 4 can record. The two Headsets share a name and are still listed separately,
  // not merged.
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
  // Opening the dialog may remember the engine's pair, but it must not switch any device.
  EXPECT_TRUE(Engine("iaxc_audio_devices_set").empty());
}

TEST_F(DevicesTest, ButtonStatesThroughChangeApplySave) {
  DevicesDialog dialog(frame);
  // The steps run in order on one dialog, each starting from the state the step before left, so
  // they cannot be reordered. Apply leaves Save enabled because nothing is on disk yet; Save turns
  // both buttons off. The last step therefore checks that Save still works when there is nothing
  // left to apply.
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
  // The speaker pair is chosen to differ from the normal pair. Headset is device 2 or 4, and
  // neither number occurs in the expected call, so sending the wrong pair to the engine would
  // show.
  Choose(&dialog, "SpeakerInputDevice", "Headset");
  Choose(&dialog, "SpeakerOutputDevice", "Headset");
  Choose(&dialog, "RingDevice", "Speakers");
  Click(&dialog, "wxID_APPLY");
  // Mic is device 0, Playback only 3, Speakers 1.
  EXPECT_EQ(Engine("iaxc_audio_devices_set"),
            (std::vector<std::vector<std::string>>{{"0", "3", "1"}}));
  EXPECT_TRUE(frame->speakerMode);
  // Apply has already updated the names held in memory, while the settings file is still without
  // them.
  theApp& app = wxGetApp();
  EXPECT_EQ(app.speakerInputDevice, "Headset");
  EXPECT_EQ(app.speakerOutputDevice, "Headset");
  EXPECT_EQ(app.ringDevice, "Speakers");
  EXPECT_FALSE(SettingsOnDisk()->Exists("/Prefs/Input Device")) << "Apply writes nothing";
  // The call record is not cleared in this test, so the count of 2 is the call from Apply plus the
  // one from Save.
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
  // Only three controls are touched. Output Device comes out as Speakers because opening the
  // dialog remembered the engine's current output. The speaker output was never chosen and the
  // ring choice has nothing selected, so both are written as empty values, not left out.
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
    // The fallback "x" is none of the expected values, so a missing key cannot pass for one saved
    // empty.
    EXPECT_EQ(saved->Read(wxString("/Prefs/") + k.key, "x"), k.value) << k.key;
  }
  // Save also updates the running window, not just the file.
  EXPECT_TRUE(frame->ringOnSpeaker);
}

// The engine's latency report reaches the dialog, not the status bar.
TEST_F(DevicesTest, TheLastCallsSoundLatencyIsShownOnceKnown) {
  {
    // This dialog must be built before any latency notice is sent, as the control is absent only
    // until then. The block closes it before the second dialog opens.
    DevicesDialog dialog(frame);
    EXPECT_EQ(dialog.FindWindow("SoundLatency"), nullptr) << "no call yet";
  }
  // No dialog is open when these two notices arrive, so the text has to be kept elsewhere until
  // one is constructed. Only the later notice may be shown.
  calls::StatusNotice("Sound latency: microphone 3 ms, speaker 40 ms");
  calls::StatusNotice("Sound latency: microphone 2 ms, speaker 21 ms");
  DevicesDialog dialog(frame);
  auto* latency = Control<wxStaticText>(&dialog, "SoundLatency");
  EXPECT_EQ(latency->GetLabel(), "Sound latency: microphone 2 ms, speaker 21 ms");
  EXPECT_TRUE(dialog.GetClientRect().Contains(latency->GetRect())) << "whole in the dialog";
}

TEST_F(DevicesTest, RingOnSpeakerIsShownFromTheWindow) {
  // Tries both values, since a box with a fixed state would pass one of them.
  for (bool on : {false, true}) {
    frame->ringOnSpeaker = on;
    DevicesDialog dialog(frame);
    EXPECT_EQ(Ticked(&dialog, "RingOnSpeaker"), on);
    EXPECT_EQ(Control<wxCheckBox>(&dialog, "RingOnSpeaker")->GetLabelText(),
              "Incoming ring on PC speaker");
  }
}

TEST_F(DevicesTest, NoDevicesLeavesEmptyChoices) {
  // Replaces the list from SetUp after the frame was built. The -1 values match no device, so
  // there is no current input, output or ring device either.
  fake::set_devices({}, -1, -1, -1);
  DevicesDialog dialog(frame);
  EXPECT_TRUE(Items(&dialog, "InputDevice").empty());
  // Save is disabled while nothing has changed; ticking the box is a change that needs no device.
  Tick(&dialog, "RingOnSpeaker", true);
  Click(&dialog, "wxID_SAVE");
  EXPECT_EQ(SettingsOnDisk()->Read("/Prefs/Input Device", "x"), "");
}

TEST_F(DevicesTest, DeviceEventsRefreshTheOpenDialogAndTakeBackAReturningDevice) {
  DevicesDialog dialog(frame);  // remembers Headset and Speakers as the normal pair
  EXPECT_EQ(DevicesDialog::Open(), &dialog);
  // The choice now says Mic while the remembered input is still Headset. The events below must
  // keep the two apart: the dialog goes on showing Mic, and the engine is sent Headset.
  Choose(&dialog, "InputDevice", "Mic");  // picked, not applied
  // Zero apart from its type, so the event carries no device list and the new devices can only
  // come from asking the engine. The same event is sent twice.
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
  // Speakers is gone, so the engine was left on its current output, device 1. The remembered name
  // must survive that, or the second event would have nothing to go back to.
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
  // The output was not picked by hand, so it follows the engine back to Speakers, now device 3.
  // The input was picked and keeps Mic.
  EXPECT_EQ(Control<wxChoice>(&dialog, "OutputDevice")->GetStringSelection(), "Speakers");
  EXPECT_EQ(Control<wxChoice>(&dialog, "InputDevice")->GetStringSelection(), "Mic");
  EXPECT_EQ(Buttons(&dialog), kChanged) << "a refresh neither applies nor discards";
}

TEST_F(DevicesTest, DeviceShownForAMissingOrUnchosenOneIsNotSavedAsTheChoice) {
  // A device shown in place of a missing or unchosen one is display only: in the first row Headset
  // is shown, yet Speakers is saved. A pick counts even when it names the device already shown, so
  // the second row saves Headset.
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
    // The application object outlives each row and Save changes its names, so they are all set
    // again before the next dialog.
    app.inputDevice = "Mic";
    app.outputDevice = "Speakers";
    app.speakerInputDevice = app.speakerOutputDevice = "";
    // Entry i here belongs to entry i of choices below; the two arrays must keep the same order.
    PreferenceRef<wxString>* const remembered[] = {&app.outputDevice, &app.speakerInputDevice,
                                                   &app.speakerOutputDevice};
    const wxString choices[] = {"OutputDevice", "SpeakerInputDevice", "SpeakerOutputDevice"};
    for (int i = 0; i < 3; ++i)
      if (choices[i] == c.choice) *remembered[i] = c.remembered;
    DevicesDialog dialog(frame);
    EXPECT_EQ(Control<wxChoice>(&dialog, c.choice)->GetStringSelection(), c.shown);
    EXPECT_EQ(app.outputDevice, "Speakers") << "opening forgot the remembered device";
    if (c.pick) Choose(&dialog, c.choice, c.pick);
    // In rows without a pick this is the one change made, and it is what enables Save. Mic is
    // already the remembered input, so no other value is disturbed.
    Choose(&dialog, "InputDevice", "Mic");
    Click(&dialog, "wxID_SAVE");
    EXPECT_EQ(SettingsOnDisk()->Read(wxString("/Prefs/") + c.key, "x"), c.saved);
    EXPECT_EQ(SettingsOnDisk()->Read("/Prefs/Input Device", "x"), "Mic");
    // Still shown after the save, and after the engine's list changes.
    EXPECT_EQ(Control<wxChoice>(&dialog, c.choice)->GetStringSelection(),
              c.pick ? c.pick : c.shown);
    // Called directly, with the device list unchanged: refilling the choices must not lose what
    // they show.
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
  // Opening must not take the engine's Headset for the normal input while speaker mode is on.
  EXPECT_EQ(app.inputDevice, "Mic");
}

// The engine's device names at its current selection.
std::vector<std::string> EngineDevices() {
  int in, out, ring;
  fake::selected_devices(&in, &out, &ring);
  iaxc_audio_device* devices = nullptr;
  // The selection that iaxc_audio_devices_get reports lands in a, b and c and is ignored; the
  // names come from in, out and ring above.
  int count = 0, a, b, c;
  iaxc_audio_devices_get(&devices, &count, &a, &b, &c);
  // An index outside the list, such as -1, gives "-", so a missing selection fails a comparison
  // instead of reading past the array.
  auto name = [&](int i) { return i >= 0 && i < count ? std::string(devices[i].name) : "-"; };
  return {name(in), name(out), name(ring)};
}

// The pitch of the first `n` samples of a sound at 8 kHz, from their zero
// crossings (two a period).
double Pitch(const fake::Sound& sound, size_t n) {
  int crossings = 0;
  for (size_t i = 1; i < n && i < sound.samples.size(); ++i)
    if ((sound.samples[i - 1] < 0) != (sound.samples[i] < 0)) ++crossings;
  // For a 440 Hz tone, 4000 samples last half a second and hold about 440 crossings: 440 / 2 / 0.5
  // = 440. One crossing more or less moves the result by 1 Hz. The division uses n, so n must not
  // be 0, and a sound shorter than n comes out too low.
  return crossings / 2.0 / (static_cast<double>(n) / 8000.0);
}

TEST_F(DevicesTest, SoundCheckMetersTheChosenInputAndGoesBackUnlessApplied) {
  for (const bool apply : {false, true}) {
    SCOPED_TRACE(apply ? "applied" : "closed without applying");
    fake::set_devices({{"Mic", kIn}, {"Speakers", kOut | kRing}, {"Headset", kIn | kOut | kRing}},
                      2, 1, 1);
    // These names match the engine's devices 2 and 1, so opening the dialog has nothing to switch.
    wxGetApp().inputDevice = "Headset";
    wxGetApp().outputDevice = "Speakers";
    fake::clear();
    {
      DevicesDialog dialog(frame);
      // An argument of 0 runs the level without recording; a recording passes its number of
      // samples, as the recording test below shows.
      EXPECT_EQ(Engine("iaxc_mic_check_start"), (std::vector<std::vector<std::string>>{{"0"}}))
          << "the level runs from the start";
      EXPECT_TRUE(Engine("iaxc_audio_devices_set").empty()) << "already on the chosen devices";

      auto* meter = Control<wxGauge>(&dialog, "MicLevel");
      // The level falls and then rises again, so a meter that only moves one way would fail.
      for (const float db : {-12.0f, -99.0f, -3.0f}) {
        iaxc_event levels = fake::levels_event(db, -99.0f);
        frame->HandleIAXEvent(&levels);
        EXPECT_EQ(meter->GetValue(), MeterValue(db)) << db;
      }

      // Browsing the choices leaves a call where it plays; once a check
      // is asked for, the meter follows the chosen microphone at once.
      Choose(&dialog, "InputDevice", "Mic");
      EXPECT_TRUE(Engine("iaxc_audio_devices_set").empty());
      // The test tone is the check that moves the engine to the chosen devices. From here on,
      // changing the input choice switches the engine at once.
      Click(&dialog, "SpeakerTone");
      EXPECT_EQ(EngineDevices(), (std::vector<std::string>{"Mic", "Speakers", "Speakers"}));
      Choose(&dialog, "InputDevice", "Headset");
      EXPECT_EQ(EngineDevices()[0], "Headset");
      Choose(&dialog, "InputDevice", "Mic");
      EXPECT_EQ(EngineDevices()[0], "Mic");
      if (apply) Click(&dialog, "wxID_APPLY");
      // Clears after a possible Apply, so the counts below hold only what closing the dialog does.
      fake::clear();
    }
    EXPECT_EQ(Engine("iaxc_mic_check_stop").size(), 1u);
    EXPECT_EQ(EngineDevices()[0], apply ? "Mic" : "Headset");
    // Without Apply, closing makes one call that puts Headset back. After Apply the engine is
    // already on the kept devices, so no call is needed.
    EXPECT_EQ(Engine("iaxc_audio_devices_set").size(), apply ? 0u : 1u);
  }
}

TEST_F(DevicesTest, TestTonesPlayOnTheChosenSpeakerAndRingDevice) {
  DevicesDialog dialog(frame);
  Choose(&dialog, "OutputDevice", "Playback only");
  Choose(&dialog, "RingDevice", "Speakers");
  const struct {
    const char* button;
    int ring;
    const char* says;
  } cases[] = {{"SpeakerTone", 0, "speaker"}, {"RingTone", 1, "ring device"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    fake::clear();
    // Earlier tones stay in the list, so the new one is recognised by the count growing by one and
    // is taken from the back.
    const size_t before = fake::sounds().size();
    Click(&dialog, c.button);
    EXPECT_EQ(EngineDevices(), (std::vector<std::string>{"Headset", "Playback only", "Speakers"}))
        << "the tone plays on the chosen devices";
    const std::vector<fake::Sound> sounds = fake::sounds();
    ASSERT_EQ(sounds.size(), before + 1);
    const fake::Sound& tone = sounds.back();
    EXPECT_EQ(tone.ring, c.ring);
    // Four beeps of half a second, each with a quarter's pause.
    EXPECT_EQ(tone.len, 6000);
    // At 8000 samples a second, 6000 samples are 0.5 s of tone and 0.25 s of silence. The repeat
    // count leaves out the first play, so 3 gives four beeps.
    EXPECT_EQ(tone.repeat, 3);
    EXPECT_NEAR(Pitch(tone, 4000), 440.0, 2.0);
    // Stops here on a short sound, because the next check starts at sample 4000 and would run past
    // the end.
    ASSERT_EQ(tone.samples.size(), 6000u);
    EXPECT_TRUE(std::all_of(tone.samples.begin() + 4000, tone.samples.end(), [](short v) {
      return v == 0;
    })) << "the pause";
    EXPECT_NE(Control<wxStaticText>(&dialog, "CheckStatus")->GetLabel().Find(c.says), wxNOT_FOUND);
  }
  // The second tone ended the first: one test tone at a time.
  EXPECT_FALSE(fake::sounds().front().playing);
}

TEST_F(DevicesTest, RecordFiveSecondsThenPlayThemBackOnTheChosenSpeaker) {
  std::vector<short> speech(SoundCheck::kRecordSamples);
  // A ramp from -1000 to 999 that starts again every 2000 samples. The subtraction is unsigned,
  // and the cast to short brings the first half of each ramp back to negative values.
  for (size_t i = 0; i < speech.size(); ++i) speech[i] = static_cast<short>(i % 2000 - 1000);
  fake::set_mic_samples(speech);
  // Set before the dialog is built, because the level meter starts through this same call on
  // opening; both it and the recording are refused.
  fake::set_return("iaxc_mic_check_start", -1);
  {
    DevicesDialog dialog(frame);
    Click(&dialog, "RecordBack");
    EXPECT_FALSE(dialog.Check().Recording()) << "the engine refused";
    EXPECT_EQ(Control<wxStaticText>(&dialog, "CheckStatus")->GetLabel(),
              "The microphone cannot be recorded now.");
  }
  fake::set_return("iaxc_mic_check_start", 0);
  // Declared outside the block so that the playback can still be looked up once the dialog is
  // gone.
  int id = 0;
  {
    DevicesDialog dialog(frame);
    Choose(&dialog, "InputDevice", "Mic");
    Choose(&dialog, "OutputDevice", "Playback only");
    fake::clear();
    Click(&dialog, "RecordBack");
    // 40000 samples are five seconds at 8000 a second.
    EXPECT_EQ(Engine("iaxc_mic_check_start"), (std::vector<std::vector<std::string>>{{"40000"}}));
    EXPECT_TRUE(dialog.Check().Recording());
    EXPECT_FALSE(Control<wxButton>(&dialog, "RecordBack")->IsEnabled());
    EXPECT_EQ(Control<wxStaticText>(&dialog, "CheckStatus")->GetLabel(),
              "Recording 5 seconds: speak now.");
    const size_t before = fake::sounds().size();
    // Polls by hand instead of waiting for a timer. The double already holds the whole recording,
    // so one poll ends it and starts the playback.
    dialog.Check().Poll();
    EXPECT_FALSE(dialog.Check().Recording());
    EXPECT_TRUE(Control<wxButton>(&dialog, "RecordBack")->IsEnabled());
    const std::vector<fake::Sound> sounds = fake::sounds();
    ASSERT_EQ(sounds.size(), before + 1);
    const fake::Sound& back = sounds.back();
    EXPECT_EQ(back.ring, 0);
    ASSERT_EQ(back.len, SoundCheck::kRecordSamples);
    EXPECT_EQ(back.samples, speech) << "played as recorded";
    EXPECT_TRUE(back.malloced) << "the engine frees the copy when it is done";
    EXPECT_EQ(EngineDevices()[0], "Mic");
    EXPECT_EQ(EngineDevices()[1], "Playback only");
    EXPECT_EQ(Engine("iaxc_mic_check_start").back(), std::vector<std::string>{"0"})
        << "the level goes on after the recording";

    id = back.id;
  }
  // Closing the dialog ends the playback.
  ASSERT_GT(id, 0);
  const std::vector<fake::Sound> after = fake::sounds();
  const auto playback = std::find_if(after.begin(), after.end(),
                                     [id](const fake::Sound& sound) { return sound.id == id; });
  ASSERT_NE(playback, after.end());
  EXPECT_FALSE(playback->playing);
}

}  // namespace
