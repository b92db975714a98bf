/*
 * Keeps one record per registration id and turns each engine reply into a message or an empty
 * string. An acknowledgement rearms the message, and the first failure after it uses it up.
 */
#include "desktop/RegistrationWatch.h"

#include <wx/intl.h>

#include "iaxc.h"

wxString RegistrationWatch::OnReply(int id, int reply) {
  // Creates the record on an id's first reply, so an empty map means no reply yet.
  Registration& r = regs_[id];
  if (reply == IAXC_REGISTRATION_REPLY_ACK) {
    r.registered = true;
    r.everRegistered = true;
    r.told = false;  // a later failure is news again
    return wxString();
  }
  // Read before the next line clears it.
  const bool wasRegistered = r.registered;
  r.registered = false;
  if (r.told) return wxString();
  r.told = true;
  if (reply == IAXC_REGISTRATION_REPLY_REJ) return _("The server rejected the registration.");
  if (wasRegistered || r.everRegistered)
    return _("The registration was lost: the server does not answer.");
  return _("Registration failed: the server does not answer.");
}

RegState RegistrationWatch::Overall() const {
  if (regs_.empty()) return RegState::None;
  for (const auto& [id, r] : regs_)
    if (r.registered) return RegState::Registered;
  return RegState::Failed;
}
