#include "audio/Tones.h"

void CallTones::Synthesise() {
  ringTone.Init(880, 960, 16000, 48000, kRingRepeat);
  ringBack.Init(440, 480, 16000, 48000, kRingRepeat);
  intercom.Init(440, 960, 6000, 6000, kIntercomRepeat);
  // 480 + 620 Hz (Init takes twice the frequency): 0.5 s on and off for
  // busy, 0.25 s for congestion, four seconds each.
  busyTone.Init(960, 1240, 4000, 8000, kBusyRepeat);
  congestionTone.Init(960, 1240, 2000, 4000, kCongestionRepeat);
}

void CallTones::Load(const wxString& ringToneFile, const wxString& ringBackFile,
                     const wxString& intercomFile) {
  ringTone.LoadTone(ringToneFile, kRingRepeat);
  ringBack.LoadTone(ringBackFile, kRingRepeat);
  intercom.LoadTone(intercomFile, kIntercomRepeat);
}

CallTones& Tones() {
  static CallTones tones;
  return tones;
}
