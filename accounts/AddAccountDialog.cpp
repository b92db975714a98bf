#include "accounts/AddAccountDialog.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/fileconf.h>
#include <wx/msgdlg.h>
#include <wx/xrc/xmlres.h>

#include <memory>

#include "accounts/AccountLimits.h"
#include "accounts/AccountSecurity.h"
#include "app/EngineText.h"
#include "app/theApp.h"
#include "dialogs/DialogLayout.h"
#include "dialogs/FitToContents.h"
#include "iaxc.h"

wxBEGIN_EVENT_TABLE(AddAccountDialog, wxDialog)
  EVT_BUTTON(XRCID("Add"), AddAccountDialog::OnAdd)
wxEND_EVENT_TABLE()

AddAccountDialog::AddAccountDialog(wxWindow* parent, wxString name) {
  std::unique_ptr<wxFileConfig> config(theApp::getConfig());
  LoadDialogLayout(this, parent, "AddAccount", "rc_accounts.xrc",
                   {{"Label", "wxStaticText"},
                    {"AccountName", "wxTextCtrl"},
                    {"HostName", "wxTextCtrl"},
                    {"UserName", "wxTextCtrl"},
                    {"Password", "wxTextCtrl"},
                    {"Confirm", "wxTextCtrl"},
                    {"Encryption", "wxChoice"},
                    {"NeverPlaintext", "wxCheckBox"},
                    {"Add", "wxButton"}});
  Label = XRCCTRL(*this, "Label", wxStaticText);
  AccountName = XRCCTRL(*this, "AccountName", wxTextCtrl);
  HostName = XRCCTRL(*this, "HostName", wxTextCtrl);
  UserName = XRCCTRL(*this, "UserName", wxTextCtrl);
  Password = XRCCTRL(*this, "Password", wxTextCtrl);
  Confirm = XRCCTRL(*this, "Confirm", wxTextCtrl);
  Encryption = XRCCTRL(*this, "Encryption", wxChoice);
  NeverPlaintext = XRCCTRL(*this, "NeverPlaintext", wxCheckBox);
  ShowSecurity(AccountSecurity{});
  FitToContents(this);
  if (name.IsEmpty()) return;

  SetTitle(_("Edit ") + name);
  AccountName->SetValue(name);
  config->SetPath("/Accounts/" + name);
  HostName->SetValue(config->Read("Host", wxString()));
  UserName->SetValue(config->Read("Username", wxString()));
  wxString password = config->Read("Password", wxString());
  Password->SetValue(password);
  Confirm->SetValue(password);
  ShowSecurity(ReadAccountSecurity(*config, "/Accounts/" + name));
}

void AddAccountDialog::ShowSecurity(const AccountSecurity& security) {
  Encryption->SetSelection(security.encryption);
  NeverPlaintext->SetValue(security.neverPlaintext);
}

void AddAccountDialog::OnAdd(wxCommandEvent&) {
  if (Password->GetValue() != Confirm->GetValue()) {
    wxMessageBox(_("Try Again"), _("Password Mismatch"), wxICON_INFORMATION | wxOK, nullptr);
    return;
  }
  wxString tooLong = AccountTooLong(AccountName->GetValue(), HostName->GetValue(),
                                    UserName->GetValue(), Password->GetValue());
  if (!tooLong.IsEmpty()) {
    wxMessageBox(tooLong, _("Account Not Saved"), wxICON_ERROR | wxOK, nullptr);
    return;
  }

  AccountSecurity security;
  security.encryption = Encryption->GetSelection() == wxNOT_FOUND ? IAXC_ENCRYPTION_IF_OFFERED
                                                                  : Encryption->GetSelection();
  security.neverPlaintext = NeverPlaintext->GetValue();
  {
    std::unique_ptr<wxFileConfig> config(theApp::getConfig());
    config->SetPath("/Accounts/" + AccountName->GetValue());
    config->Write("Host", HostName->GetValue());
    config->Write("Username", UserName->GetValue());
    config->Write("Password", Password->GetValue());
    WriteAccountSecurity(*config, "/Accounts/" + AccountName->GetValue(), security);
  }  // commits the account

  theApp& app = wxGetApp();
  if (app.defaultAccount.IsEmpty()) app.defaultAccount = AccountName->GetValue();

  char user[256], pass[256], host[256];
  CopyEngineText(user, UserName->GetValue());
  CopyEngineText(pass, Password->GetValue());
  CopyEngineText(host, HostName->GetValue());
  RegisterAccount(AccountName->GetValue(), user, pass, host, security);

  ShowSecurity(AccountSecurity{});
  for (wxTextCtrl* field : {AccountName, HostName, UserName, Password, Confirm}) field->Clear();
}
