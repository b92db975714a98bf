/*
 * Starts and stops the shared call tones as calls change state, with the starters for ringing in
 * and ringing back first silencing tones that would overlap.
 */
#include "calls/CallAlerts.h"

#include "audio/Tones.h"

namespace calls {

namespace {

void StopEndTones() {
  Tones().busyTone.Stop();
  Tones().congestionTone.Stop();
}

}  // namespace

void RingBack(bool ringing) {
  Ringer& ringBack = Tones().ringBack;
  ringBack.Stop();
  StopEndTones();
  if (ringing) ringBack.Start(0);
}

void RingIn(const wxString& callerToneFile) {
  CallTones& tones = Tones();
  // Stopped before the load below, so the caller's tone isn't playing while its samples are
  // replaced.
  StopRinging();
  StopEndTones();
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
  StopEndTones();
}

void EndOfCallTone(EndTone tone) {
  // Other values of `tone` start nothing.
  if (tone == EndTone::kBusy) Tones().busyTone.Start(0);
  if (tone == EndTone::kCongestion) Tones().congestionTone.Start(0);
}

}  // namespace calls
