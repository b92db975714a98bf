// The status bar's registration field: whether the default account is
// registered, kept in view (the engine's own notice fades). The field shows
// why it is not after the words; where that is cut, the status bar shows
// the whole text when the pointer rests on it.
#pragma once

#include <wx/string.h>

#include <map>

class RegistrationField {
 public:
  // The engine's reply (IAXC_REGISTRATION_REPLY_*) to a registration of
  // `account`; replies for no known account are ignored.
  void OnReply(const wxString& account, int reply);
  // The account was registered again or removed: its state is unknown.
  void Forget(const wxString& account);

  // "Registered", "Not registered: " and why, or "" before any reply for
  // `account`.
  wxString Text(const wxString& account) const;
  // The mark the field leads with: a tick when registered, a cross when not.
  static wxString MarkOf(const wxString& text);

 private:
  std::map<wxString, int> replies_;
};
