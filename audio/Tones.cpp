#include "audio/Tones.h"

void CallTones::Synthesise() {
  ringTone.Init(880, 960, 16000, 48000, kRingRepeat);
  ringBack.Init(440, 480, 16000, 48000, kRingRepeat);
  intercom.Init(440, 960, 6000, 6000, kIntercomRepeat);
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
