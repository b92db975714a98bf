/*
 * Runs wx event handling by hand for tests: PumpUntil alternates Pump with 5 ms sleeps until its
 * predicate holds or the scaled time limit passes.
 */
#include "gui/pump.h"

#include <wx/app.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include "iaxpeer/wait_scale.h"

namespace harness {

void Pump() {
  // Ten rounds at most, so handlers that keep queueing events cannot trap the caller here.
  for (int i = 0; i < 10; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxYield();
    if (!wxTheApp->HasPendingEvents()) break;
  }
}

bool PumpUntil(const std::function<bool()>& pred, int timeoutMs) {
  wxStopWatch watch;
  const long bound = kalvane::test::ScaledWaitMs(timeoutMs);
  while (!pred() && watch.Time() < bound) {
    Pump();
    wxMilliSleep(5);
  }
  return pred();
}

}  // namespace harness
