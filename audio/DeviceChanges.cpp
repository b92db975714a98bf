/*
 * Selects the engine's devices again after the device list changes. A sound check running on the
 * dialog's choices takes precedence; otherwise the current preferences decide, with the normal
 * pair when there is no main window.
 */
#include "audio/DeviceChanges.h"

#include "app/MainWindow.h"
#include "app/Preferences.h"
#include "audio/DevicesDialog.h"
#include "audio/SetAudioDevices.h"
#include "audio/SoundCheck.h"

void UseTheProgramsDevices() {
  const MainWindow* window = TheMainWindow();
  const bool speaker = window && window->InSpeakerMode();
  const Preferences& now = prefs::Current();
  SetAudioDevices(now.Text(speaker ? settings::SpeakerInputDevice : settings::InputDevice),
                  now.Text(speaker ? settings::SpeakerOutputDevice : settings::OutputDevice),
                  now.Text(settings::RingDevice));
}

void AudioDevicesChanged() {
  DevicesDialog* dialog = DevicesDialog::Open();
  if (dialog && dialog->Check().OnChosenDevices()) {
    // The lists are rebuilt first, since the check reads its devices from their selections.
    dialog->RefreshDevices();
    dialog->Check().ChoicesChanged();  // back to the choices, where still plugged in
    return;
  }
  UseTheProgramsDevices();
  if (dialog) dialog->RefreshDevices();
}
