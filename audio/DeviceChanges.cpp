#include "audio/DeviceChanges.h"

#include "app/theApp.h"
#include "audio/DevicesDialog.h"
#include "audio/SetAudioDevices.h"
#include "frame/MyFrame.h"

void AudioDevicesChanged() {
  theApp& app = wxGetApp();
  const bool speaker = app.frame && app.frame->speakerMode;
  SetAudioDevices(speaker ? app.speakerInputDevice : app.inputDevice,
                  speaker ? app.speakerOutputDevice : app.outputDevice, app.ringDevice);
  if (DevicesDialog* dialog = DevicesDialog::Open()) dialog->RefreshDevices();
}
