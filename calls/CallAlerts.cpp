#include "calls/CallAlerts.h"

#include "app/theApp.h"
#include "audio/Ringer.h"

namespace calls {

void RingBack(bool ringing) {
  Ringer& ringBack = wxGetApp().ringBack;
  ringBack.Stop();
  if (ringing) ringBack.Start(0);
}

void RingIn(const wxString& callerToneFile) {
  theApp& app = wxGetApp();
  StopRinging();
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
}

}  // namespace calls
