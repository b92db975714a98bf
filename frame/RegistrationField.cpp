/*
 * Keeps the latest engine reply for each account and words it on request. MarkOf works from those
 * words rather than the reply, so it and Text have to use the same translated "Registered".
 */
#include "frame/RegistrationField.h"

#include <wx/intl.h>

#include "iaxc.h"

void RegistrationField::OnReply(const wxString& account, int reply) {
  if (account.empty()) return;
  replies_[account] = reply;
}

// Empty text, which Text gives before a reply, yields the cross as well.
wxString RegistrationField::MarkOf(const wxString& text) {
  return text == _("Registered") ? wxString(L"\u2713") : wxString(L"\u2717");
}

void RegistrationField::Forget(const wxString& account) { replies_.erase(account); }

wxString RegistrationField::Text(const wxString& account) const {
  const auto it = replies_.find(account);
  if (it == replies_.end()) return wxString();
  switch (it->second) {
    case IAXC_REGISTRATION_REPLY_ACK:
      return _("Registered");
    case IAXC_REGISTRATION_REPLY_REJ:
      return _(
          "Not registered: the server refused it; check the user name and password in "
          "Accounts");
    case IAXC_REGISTRATION_REPLY_TIMEOUT:
      return _("Not registered: the server does not answer; check the host name and the network");
    default:
      return _("Not registered");
  }
}
