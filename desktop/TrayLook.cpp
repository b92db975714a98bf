/*
 * Turns a status into icon, text and attention flag. The first state that holds, from ringing down
 * to offline, gives the icon and the base text; Do Not Disturb and missed calls are then added to
 * it.
 */
#include <wx/intl.h>

#include "desktop/TrayIcon.h"
#include "rc/AppIcon.h"

TrayLook LookFor(const TrayStatus& s) {
  TrayLook look;
  if (s.ringing) {
    look.icon = "call-start";
    look.text = _("Kalvane: incoming call");
    look.attention = true;
  } else if (s.inCall) {
    look.icon = "call-start";
    look.text = _("Kalvane: in a call");
  } else if (s.registered) {
    look.icon = kAppIconName;  // the usual state shows the program's own icon
    look.text = _("Kalvane: registered");
  } else if (s.failed) {
    look.icon = "network-error";
    look.text = _("Kalvane: registration failed");
  } else {
    look.icon = "user-offline";
    look.text = _("Kalvane: not registered");
  }
  if (s.dnd) {
    // Ringing or a call keeps its own icon, and only the text mentions Do Not Disturb.
    if (!s.inCall && !s.ringing) look.icon = "user-busy";
    look.text += _(", do not disturb");
  }
  if (s.missed > 0) {
    // Registered with Do Not Disturb on and 2 missed reads "Kalvane: registered, do not disturb, 2
    // missed calls".
    look.text +=
        wxString::Format(wxPLURAL(", %d missed call", ", %d missed calls", s.missed), s.missed);
    look.attention = true;
  }
  return look;
}
