#include "calls/StatusNotice.h"

#include <wx/log.h>

namespace calls {

namespace {

wxString& Latency() {
  static wxString latency;
  return latency;
}

}  // namespace

wxString StatusNotice(const wxString& notice) {
  wxString rest;
  if (notice.StartsWith("Sound latency: ", &rest)) {
    Latency() = rest;
    wxLogVerbose("Sound latency: %s", rest);
    return wxString();
  }
  // The cause every ordinary hang-up carries tells nothing; other causes
  // ("User busy", "hung up") stay as the far end gave them.
  wxString ended;
  if (notice.EndsWith(" ended: Normal clearing", &ended) ||
      notice.EndsWith(" ended: Normal clearing.", &ended))
    return ended + " ended";
  return notice;
}

wxString LastSoundLatency() { return Latency(); }

}  // namespace calls
