// The account list ("Manage Accounts").
#pragma once

#include <wx/dialog.h>
#include <wx/listctrl.h>

class AccountsDialog : public wxDialog {
 public:
  explicit AccountsDialog(wxWindow* parent);

  // Refills the list from the settings file; does not show the window.
  void Show();

  void OnAddAccountList(wxCommandEvent& event);
  void OnRemoveAccountList(wxCommandEvent& event);

 private:
  wxListCtrl* AccountList = nullptr;

  wxDECLARE_EVENT_TABLE();
};
