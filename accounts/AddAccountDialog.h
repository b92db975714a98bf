// The account editor, which is also the first-run dialog.
#pragma once

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/string.h>
#include <wx/textctrl.h>

#include "accounts/AccountSecurity.h"

class AddAccountDialog : public wxDialog {
 public:
  // An empty name opens the editor for a new account.
  AddAccountDialog(wxWindow* parent, wxString name);
  ~AddAccountDialog() override;

  // The first-run dialog: its title, centred on the screen, and a line that
  // says what to enter.
  void MakeWelcome();

  void OnAdd(wxCommandEvent& event);

  // What the dialog says under its title: the explanation, then what Save did
  // and how the registration went.
  wxString Said() const;

 private:
  void ShowSecurity(const AccountSecurity& security);
  void Say(const wxString& text);
  // The message why the fields cannot be saved; empty when they can.
  wxString Refusal() const;
  // Asks before an account of another name is replaced; false: keep it.
  bool MayReplace(const wxString& name) const;
  void OnRegistration(const wxString& account, int reply);

  wxStaticText* Label = nullptr;
  wxTextCtrl* AccountName = nullptr;
  wxTextCtrl* HostName = nullptr;
  wxTextCtrl* UserName = nullptr;
  wxTextCtrl* Password = nullptr;
  wxTextCtrl* Confirm = nullptr;
  wxChoice* Encryption = nullptr;
  wxCheckBox* NeverPlaintext = nullptr;
  // The account being edited, "" for a new one; a save under another name
  // renames it.
  wxString editing_;
  // The account whose registration this dialog reports.
  wxString registering_;
  wxString said_;  // as written, before wrapping

  wxDECLARE_EVENT_TABLE();
};
