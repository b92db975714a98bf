/*
 * Shows the stored accounts in a four-column list and lets the user add, edit or remove them. The
 * settings file is the source: Show reads it afresh and rebuilds the rows, and the editor is a
 * separate modal dialog that saves on its own, so the list is refilled once it closes. A removal
 * deletes the settings group, lets ForgetAccount settle the registration and the default account,
 * and commits before the main window is refreshed.
 */
#include "accounts/AccountsDialog.h"

#include <wx/fileconf.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/xrc/xmlres.h>

#include <memory>

#include "accounts/AccountSecurity.h"
#include "accounts/AccountStore.h"
#include "accounts/AddAccountDialog.h"
#include "app/MainWindow.h"
#include "app/Settings.h"
#include "app/Subgroups.h"
#include "dialogs/AskRemove.h"
#include "dialogs/DialogLayout.h"
#include "dialogs/FieldLabels.h"
#include "dialogs/FitToContents.h"
#include "dialogs/ListColumns.h"

// Add and Edit share one handler, which tells them apart by the event's id.
wxBEGIN_EVENT_TABLE(AccountsDialog, wxDialog)
  EVT_BUTTON(XRCID("AddAccountList"), AccountsDialog::OnAddAccountList)
  EVT_BUTTON(XRCID("EditAccountList"), AccountsDialog::OnAddAccountList)
  EVT_BUTTON(XRCID("RemoveAccountList"), AccountsDialog::OnRemoveAccountList)
wxEND_EVENT_TABLE()

namespace {

void RefreshMainWindow() {
  if (MainWindow* window = TheMainWindow()) window->ShowDirectoryControls();
}

// The widest the Name, Host and Username columns grow.
constexpr int kWidestTextColumn = 220;
// What the list's border takes beside its columns.
constexpr int kListFrame = 8;

}  // namespace

AccountsDialog::AccountsDialog(wxWindow* parent) {
  LoadDialogLayout(this, parent, "Accounts", "rc_accounts.xrc",
                   {{"AccountList", "wxListCtrl"},
                    {"AddAccountList", "wxButton"},
                    {"EditAccountList", "wxButton"},
                    {"RemoveAccountList", "wxButton"}});
  // The controls exist only once the layout is loaded, so this lookup has to follow it.
  AccountList = XRCCTRL(*this, "AccountList", wxListCtrl);
  SetAccessibleName(*AccountList, _("Accounts"));
  AccountList->InsertColumn(0, _("Name"), wxLIST_FORMAT_LEFT, 100);
  AccountList->InsertColumn(1, _("Host"), wxLIST_FORMAT_LEFT, 100);
  AccountList->InsertColumn(2, _("Username"), wxLIST_FORMAT_LEFT, 100);
  AccountList->InsertColumn(3, _("Security"), wxLIST_FORMAT_LEFT, 100);
  // This is the class's own refill, not wxWindow's Show. The window is still hidden, so Show skips
  // its own fitting and the next line does it, using the list width just computed.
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
    // The relative paths in these reads rest on the SetPath call above.
    AccountList->SetItem(row, 1, config->Read(name + "/Host", wxString()));
    AccountList->SetItem(row, 2, config->Read(name + "/Username", wxString()));
    // The security text combines the stored settings with what this session has seen of the
    // password, so it can change without any edit to the file.
    AccountList->SetItem(
        row, 3,
        SecurityText(ReadAccountSecurity(*config, "/Accounts/" + name), PasswordSentInClear(name)));
    ++row;
  }
  FitColumns(AccountList, {100, 100, 100, 100});
  // A long name, host or user name is cut rather than pushing the Security
  // column, where a password sent in the clear is told, out of view; the list
  // is as wide as its columns.
  int width = 0;
  for (int c = 0; c < AccountList->GetColumnCount(); ++c) {
    // Columns 0 to 2 are capped and Security, column 3, keeps its full width. Widths of 300, 100,
    // 100 and 150 become 220, 100, 100 and 150, so the sum is 570 before the scroll bar and frame
    // are added.
    if (c < 3 && AccountList->GetColumnWidth(c) > kWidestTextColumn)
      AccountList->SetColumnWidth(c, kWidestTextColumn);
    width += AccountList->GetColumnWidth(c);
  }
  // Room for a vertical scroll bar is reserved at once, so that one appearing later does not cover
  // part of the last column.
  width += wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, AccountList) + kListFrame;
  AccountList->SetMinSize(wxSize(width, AccountList->GetMinSize().y));
  if (IsShown()) FitToContents(this);
}

void AccountsDialog::OnAddAccountList(wxCommandEvent& event) {
  wxString name;
  // For Add the name stays empty, which opens the editor for a new account.
  if (event.GetId() == XRCID("EditAccountList")) name = FirstSelectedKey(AccountList);
  {
    // The inner block destroys the editor before the refill, and its destructor takes back the
    // registration listener.
    AddAccountDialog editor(this, name);
    editor.ShowModal();
  }
  Show();
  RefreshMainWindow();
}

void AccountsDialog::OnRemoveAccountList(wxCommandEvent&) {
  auto config = OpenSettings();
  // Gives -1 when no row is selected; the handler then removes nothing.
  long row = AccountList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  wxString told;
  if (row >= 0) {
    // The name is copied before DeleteItem, after which the row number no longer refers to this
    // account.
    wxString name = AccountList->GetItemText(row);
    if (AskRemove(this, _("Remove Account"), wxString::Format(_("Remove the account %s?"), name))) {
      config->DeleteGroup("/Accounts/" + name);
      AccountList->DeleteItem(row);
      // The message is kept for later, so that the open box does not delay the commit.
      told = ForgetAccount(*config, name);
    }
  }
  config.reset();  // commits a removal
  RefreshMainWindow();
  if (!told.empty()) wxMessageBox(told, _("Default Account"), wxOK | wxICON_INFORMATION, this);
}
