#include "calls/StatusNotice.h"

#include <wx/intl.h>
#include <wx/log.h>

namespace calls {

namespace {

wxString& Latency() {
  static wxString latency;
  return latency;
}

}  // namespace

wxString StatusNotice(const wxString& notice) {
  if (notice.StartsWith("Sound latency: ")) {
    Latency() = notice;
    wxLogVerbose("%s", notice);
    return wxString();
  }
  // The cause every ordinary hang-up carries tells nothing; other causes
  // ("User busy", "hung up") stay as the far end gave them.
  wxString ended, who;
  if (!notice.EndsWith(" ended: Normal clearing", &ended)) return notice;
  if (ended == "Call") return _("Call ended");
  if (ended.StartsWith("Call with ", &who) && !who.empty())
    return wxString::Format(_("Call with %s ended"), who);
  return notice;
}

wxString LastSoundLatency() { return Latency(); }

}  // namespace calls
