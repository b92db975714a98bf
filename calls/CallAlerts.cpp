#include "calls/CallAlerts.h"

#include "audio/Tones.h"

namespace calls {

void RingBack(bool ringing) {
  Ringer& ringBack = Tones().ringBack;
  ringBack.Stop();
  if (ringing) ringBack.Start(0);
}

void RingIn(const wxString& callerToneFile) {
  CallTones& tones = Tones();
  StopRinging();
  if (callerToneFile.empty()) {
    tones.ringTone.Start(1);
  } else {
    tones.callerRingTone.LoadTone(callerToneFile, kRingRepeat);
    tones.callerRingTone.Start(1);
  }
}

void StopRinging() {
  CallTones& tones = Tones();
  tones.ringTone.Stop();
  tones.callerRingTone.Stop();
}

void StopCallTones() {
  Tones().ringBack.Stop();
  StopRinging();
}

}  // namespace calls
