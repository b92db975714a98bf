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

  void OnAdd(wxCommandEvent& event);

 private:
  void ShowSecurity(const AccountSecurity& security);

  wxStaticText* Label = nullptr;
  wxTextCtrl* AccountName = nullptr;
  wxTextCtrl* HostName = nullptr;
  wxTextCtrl* UserName = nullptr;
  wxTextCtrl* Password = nullptr;
  wxTextCtrl* Confirm = nullptr;
  wxChoice* Encryption = nullptr;
  wxCheckBox* NeverPlaintext = nullptr;

  wxDECLARE_EVENT_TABLE();
};
