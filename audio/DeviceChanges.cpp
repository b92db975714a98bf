#include "audio/DeviceChanges.h"

#include "app/MainWindow.h"
#include "app/Preferences.h"
#include "audio/DevicesDialog.h"
#include "audio/SetAudioDevices.h"

void AudioDevicesChanged() {
  const MainWindow* window = TheMainWindow();
  const bool speaker = window && window->InSpeakerMode();
  const Preferences& now = prefs::Current();
  SetAudioDevices(now.Text(speaker ? settings::SpeakerInputDevice : settings::InputDevice),
                  now.Text(speaker ? settings::SpeakerOutputDevice : settings::OutputDevice),
                  now.Text(settings::RingDevice));
  if (DevicesDialog* dialog = DevicesDialog::Open()) dialog->RefreshDevices();
}
