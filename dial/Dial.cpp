// Interim definition until the dialing rules land: hands the entry to the
// engine unchanged.
#include "dial/Dial.h"

#include "app/EngineText.h"
#include "iaxc.h"

void Dial(wxString entry) {
  if (entry.empty()) return;
  iaxc_call(EngineText(entry).c_str());
}
