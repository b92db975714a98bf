#include "calls/CallAlerts.h"

#include "app/theApp.h"
#include "audio/Ringer.h"

namespace calls {

namespace {

void StopEndTones() {
  theApp& app = wxGetApp();
  app.busyTone.Stop();
  app.congestionTone.Stop();
}

}  // namespace

void RingBack(bool ringing) {
  Ringer& ringBack = wxGetApp().ringBack;
  ringBack.Stop();
  StopEndTones();
  if (ringing) ringBack.Start(0);
}

void RingIn(const wxString& callerToneFile) {
  theApp& app = wxGetApp();
  StopRinging();
  StopEndTones();
  if (callerToneFile.empty()) {
    app.ringTone.Start(1);
  } else {
    app.callerRingTone.LoadTone(callerToneFile, kRingRepeat);
    app.callerRingTone.Start(1);
  }
}

void StopRinging() {
  theApp& app = wxGetApp();
  app.ringTone.Stop();
  app.callerRingTone.Stop();
}

void StopCallTones() {
  wxGetApp().ringBack.Stop();
  StopRinging();
  StopEndTones();
}

void EndOfCallTone(EndTone tone) {
  theApp& app = wxGetApp();
  if (tone == EndTone::kBusy) app.busyTone.Start(0);
  if (tone == EndTone::kCongestion) app.congestionTone.Start(0);
}

}  // namespace calls
