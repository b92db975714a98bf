#include "accounts/AccountsDialog.h"

#include <wx/fileconf.h>
#include <wx/msgdlg.h>
#include <wx/xrc/xmlres.h>

#include <memory>

#include "accounts/AccountSecurity.h"
#include "accounts/AccountStore.h"
#include "accounts/AddAccountDialog.h"
#include "app/MainWindow.h"
#include "app/Settings.h"
#include "app/Subgroups.h"
#include "dialogs/DialogLayout.h"
#include "dialogs/FitToContents.h"
#include "dialogs/ListColumns.h"

wxBEGIN_EVENT_TABLE(AccountsDialog, wxDialog)
  EVT_BUTTON(XRCID("AddAccountList"), AccountsDialog::OnAddAccountList)
  EVT_BUTTON(XRCID("EditAccountList"), AccountsDialog::OnAddAccountList)
  EVT_BUTTON(XRCID("RemoveAccountList"), AccountsDialog::OnRemoveAccountList)
wxEND_EVENT_TABLE()

namespace {

void RefreshMainWindow() {
  if (MainWindow* window = TheMainWindow()) window->ShowDirectoryControls();
}

}  // namespace

AccountsDialog::AccountsDialog(wxWindow* parent) {
  LoadDialogLayout(this, parent, "Accounts", "rc_accounts.xrc",
                   {{"AccountList", "wxListCtrl"},
                    {"AddAccountList", "wxButton"},
                    {"EditAccountList", "wxButton"},
                    {"RemoveAccountList", "wxButton"}});
  AccountList = XRCCTRL(*this, "AccountList", wxListCtrl);
  AccountList->InsertColumn(0, _("Name"), wxLIST_FORMAT_LEFT, 100);
  AccountList->InsertColumn(1, _("Host"), wxLIST_FORMAT_LEFT, 100);
  AccountList->InsertColumn(2, _("Username"), wxLIST_FORMAT_LEFT, 100);
  AccountList->InsertColumn(3, _("Security"), wxLIST_FORMAT_LEFT, 100);
  Show();
  FitToContents(this);
}

void AccountsDialog::Show() {
  const auto config = OpenSettings();
  config->SetPath("/Accounts");
  AccountList->DeleteAllItems();
  long row = 0;
  for (const wxString& name : Subgroups(*config, "/Accounts")) {
    AccountList->InsertItem(row, name);
    AccountList->SetItem(row, 1, config->Read(name + "/Host", wxString()));
    AccountList->SetItem(row, 2, config->Read(name + "/Username", wxString()));
    AccountList->SetItem(
        row, 3,
        SecurityText(ReadAccountSecurity(*config, "/Accounts/" + name), PasswordSentInClear(name)));
    ++row;
  }
  FitColumns(AccountList, {100, 100, 100, 100});
}

void AccountsDialog::OnAddAccountList(wxCommandEvent& event) {
  wxString name;
  if (event.GetId() == XRCID("EditAccountList")) name = FirstSelectedKey(AccountList);
  {
    AddAccountDialog editor(this, name);
    editor.ShowModal();
  }
  Show();
  RefreshMainWindow();
}

void AccountsDialog::OnRemoveAccountList(wxCommandEvent&) {
  auto config = OpenSettings();
  long row = AccountList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  wxString told;
  if (row >= 0) {
    wxString name = AccountList->GetItemText(row);
    if (wxMessageBox(_("Really remove ") + name + "?", _("Remove from Account List"),
                     wxOK | wxCANCEL | wxCENTRE, nullptr) == wxOK) {
      config->DeleteGroup("/Accounts/" + name);
      AccountList->DeleteItem(row);
      told = ForgetAccount(*config, name);
    }
  }
  config.reset();  // commits a removal
  RefreshMainWindow();
  if (!told.empty()) wxMessageBox(told, _("Default Account"), wxOK | wxICON_INFORMATION, this);
}
