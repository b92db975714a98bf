#include "audio/SoundCheck.h"

#include <wx/intl.h>

#include <cstdlib>
#include <cstring>

#include "app/Utf8.h"
#include "audio/DeviceChanges.h"
#include "audio/SetAudioDevices.h"
#include "iaxc.h"

namespace {

constexpr int kPollMs = 100;
// A microphone that stops delivering does not hold the check for ever.
constexpr auto kRecordLimit = std::chrono::seconds(8);

}  // namespace

SoundCheck::SoundCheck(std::function<Devices()> chosen, std::function<void(const wxString&)> say)
    : chosen_(std::move(chosen)), say_(std::move(say)), timer_(this) {
  // Ringer's f is twice the pitch: four beeps of 440 Hz, half a second each
  // with a quarter's pause, at 0.4 of full scale; long enough to find the
  // speaker it comes from.
  tone_.Init(880, 0, kBeepSamples, kBeepSamples + kPauseSamples, kBeeps - 1);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Poll(); });
}

SoundCheck::~SoundCheck() {
  timer_.Stop();
  iaxc_mic_check_stop();
  if (playback_ > 0) iaxc_stop_sound(playback_);
  tone_.Stop();
  if (moved_) UseTheProgramsDevices();
}

void SoundCheck::UseChosen() {
  iaxc_audio_device* devices = nullptr;
  int count = 0;
  AudioDeviceIds now{-1, -1, -1};
  if (iaxc_audio_devices_get(&devices, &count, &now.input, &now.output, &now.ring) != 0 || !devices)
    return;
  const Devices want = chosen_();
  AudioDeviceIds ids = ChooseAudioDevices(devices, count, now, want.input, want.output, want.ring);
  // Of equal names the engine's own counts: the choice shows it.
  auto keep = [&](int current, const wxString& name, int& id) {
    if (current >= 0 && current < count &&
        utf8::OneLine(utf8::Decode(devices[current].name)) == name)
      id = current;
  };
  keep(now.input, want.input, ids.input);
  keep(now.output, want.output, ids.output);
  keep(now.ring, want.ring, ids.ring);
  if (ids.input == now.input && ids.output == now.output && ids.ring == now.ring) return;
  iaxc_audio_devices_set(ids.input, ids.output, ids.ring);
  moved_ = true;
}

void SoundCheck::Begin() { iaxc_mic_check_start(0); }

void SoundCheck::ChoicesChanged() {
  // A recording finishes on the devices it began on.
  if (engaged_ && !recording_) UseChosen();
}

void SoundCheck::PlayTone(int ring) {
  engaged_ = true;
  UseChosen();
  tone_.Stop();
  tone_.Start(ring);
  say_(ring ? _("A test tone plays on the ring device.") : _("A test tone plays on the speaker."));
}

void SoundCheck::RecordAndPlay() {
  if (recording_) return;
  engaged_ = true;
  UseChosen();
  if (playback_ > 0) iaxc_stop_sound(playback_);
  playback_ = 0;
  if (iaxc_mic_check_start(kRecordSamples) != 0) {
    say_(_("The microphone cannot be recorded now."));
    return;
  }
  recording_ = true;
  recordStart_ = std::chrono::steady_clock::now();
  say_(_("Recording 5 seconds: speak now."));
  timer_.Start(kPollMs);
}

void SoundCheck::Poll() {
  if (!recording_) return;
  std::vector<short> kept(static_cast<size_t>(kRecordSamples));
  const long n = iaxc_mic_check_take(kept.data(), kRecordSamples);
  if (n < kRecordSamples && std::chrono::steady_clock::now() - recordStart_ < kRecordLimit) return;
  timer_.Stop();
  recording_ = false;
  iaxc_mic_check_start(0);  // the level goes on
  kept.resize(static_cast<size_t>(std::max(n, 0L)));
  PlayBack(kept);
}

void SoundCheck::PlayBack(const std::vector<short>& samples) {
  if (samples.empty()) {
    say_(_("Nothing came from the microphone."));
    return;
  }
  // The engine frees the copy when the playback ends or is stopped.
  auto* copy = static_cast<short*>(std::malloc(samples.size() * sizeof(short)));
  if (!copy) return;
  std::memcpy(copy, samples.data(), samples.size() * sizeof(short));
  iaxc_sound sound{};
  sound.data = copy;
  sound.len = static_cast<long>(samples.size());
  sound.malloced = 1;
  playback_ = iaxc_play_sound(&sound, 0);
  if (playback_ <= 0) {
    std::free(copy);
    playback_ = 0;
    say_(_("The recording cannot be played."));
    return;
  }
  say_(_("Playing back what the microphone recorded."));
}
