/*
 * Edits one account, or takes in a new one, and reports how its registration goes. OnAdd checks
 * the fields, asks before replacing another account, writes the settings, registers with the
 * engine and then clears the form for a further account. The outcome arrives later through the
 * registration listener, which the constructor sets and the destructor removes, and OnRegistration
 * turns it into text for Say. Two names steer this: editing_ is the account that was opened,
 * registering_ the one whose replies are shown.
 */
#include "accounts/AddAccountDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/fileconf.h>
#include <wx/msgdlg.h>
#include <wx/xrc/xmlres.h>

#include <memory>

#include "accounts/AccountLimits.h"
#include "accounts/AccountSecurity.h"
#include "accounts/AccountStore.h"
#include "app/EngineText.h"
#include "app/MainWindow.h"
#include "app/Preferences.h"
#include "app/Settings.h"
#include "dialogs/DialogLayout.h"
#include "dialogs/DoneButton.h"
#include "dialogs/FitToContents.h"
#include "iaxc.h"

wxBEGIN_EVENT_TABLE(AddAccountDialog, wxDialog)
  EVT_BUTTON(XRCID("Add"), AddAccountDialog::OnAdd)
wxEND_EVENT_TABLE()

namespace {

constexpr int kSayWidth = 380;  // pixels; longer lines wrap

}  // namespace

AddAccountDialog::AddAccountDialog(wxWindow* parent, wxString name) : editing_(name) {
  const auto config = OpenSettings();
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
  // A new account starts from the struct's defaults; for an existing one the stored values replace
  // them at the end.
  ShowSecurity(AccountSecurity{});
  // The callback captures this dialog, so it must not outlive it. The destructor clears it.
  SetRegistrationListener(
      [this](const wxString& account, int reply) { OnRegistration(account, reply); });
  FitToContents(this);
  if (name.IsEmpty()) return;

  SetTitle(_("Edit ") + name);
  AccountName->SetValue(name);
  config->SetPath("/Accounts/" + name);
  HostName->SetValue(config->Read("Host", wxString()));
  UserName->SetValue(config->Read("Username", wxString()));
  wxString password = config->Read("Password", wxString());
  Password->SetValue(password);
  // Both fields are filled, so an account saved with its password untouched passes the comparison
  // in OnAdd.
  Confirm->SetValue(password);
  ShowSecurity(ReadAccountSecurity(*config, "/Accounts/" + name));
}

// Without this, a registration event after the dialog has closed would call into a destroyed
// object.
AddAccountDialog::~AddAccountDialog() { SetRegistrationListener(nullptr); }

void AddAccountDialog::MakeWelcome() {
  SetTitle(_("Welcome to Kalvane!"));
  Say(
      _("To make and take calls, add the account your IAX2 server gave you: a name of your "
        "choice, the server's host, your user name and password."));
  CentreOnScreen();
  AccountName->SetFocus();
}

wxString AddAccountDialog::Said() const { return said_; }

void AddAccountDialog::Say(const wxString& text) {
  // Kept apart from the label, because Wrap puts line breaks into the label's own text.
  said_ = text;
  if (!Label) return;
  // SetLabelText shows an ampersand in an account name as it is, where SetLabel would take it for
  // a mnemonic.
  Label->SetLabelText(text);
  Label->Wrap(kSayWidth);
  // Sized to the new text, about the same centre: it must not jump away.
  const wxPoint centre = GetPosition() + GetSize() / 2;
  FitToContents(this);
  // A dialog at (100, 100) of 400 by 300 has its centre at (300, 250); grown to 400 by 340 it
  // moves to (100, 80). While hidden it is only resized.
  if (IsShown()) Move(centre - GetSize() / 2);
}

void AddAccountDialog::ShowSecurity(const AccountSecurity& security) {
  // The policy's number serves directly as the choice's index, and OnAdd reads it back the same
  // way, so the entries in the layout must follow the order of the IAXC_ENCRYPTION_ values.
  Encryption->SetSelection(security.encryption);
  NeverPlaintext->SetValue(security.neverPlaintext);
}

wxString AddAccountDialog::Refusal() const {
  // An empty result here does not mean the fields can be saved: OnAdd compares the passwords
  // before it calls this.
  if (Password->GetValue() != Confirm->GetValue()) return wxString();  // asked separately
  const wxString name = AccountNameProblem(AccountName->GetValue());
  if (!name.empty()) return name;
  // Only the check ignores surrounding blanks: a host of nothing but spaces counts as missing.
  if (HostName->GetValue().Strip(wxString::both).empty())
    return _("Enter the server's host name or address, for example iax.example.com.");
  return AccountTooLong(AccountName->GetValue(), HostName->GetValue(), UserName->GetValue(),
                        Password->GetValue());
}

bool AddAccountDialog::MayReplace(const wxString& name) const {
  // Letter case is ignored, as in the settings store: changing "office" to "Office" stays within
  // the same account and needs no question.
  if (!editing_.empty() && editing_.IsSameAs(name, false)) return true;
  const auto config = OpenSettings();
  if (!AccountExists(*config, name)) return true;
  return wxMessageBox(wxString::Format(_("An account named %s exists already. Replace it?"), name),
                      _("Replace Account"), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION,
                      nullptr) == wxYES;
}

void AddAccountDialog::OnAdd(wxCommandEvent&) {
  // Handled before the other checks so that the focus can go to the field to retype; the fields
  // keep their contents.
  if (Password->GetValue() != Confirm->GetValue()) {
    wxMessageDialog box(this, _("The password and its confirmation differ."), _("Passwords Differ"),
                        wxOK | wxICON_WARNING);
    box.SetExtendedMessage(_("Type the same password in both fields, then save again."));
    box.ShowModal();
    Confirm->SetFocus();
    return;
  }
  const wxString refusal = Refusal();
  if (!refusal.IsEmpty()) {
    wxMessageBox(refusal, _("Account Not Saved"), wxICON_ERROR | wxOK, nullptr);
    return;
  }
  const wxString name = AccountName->GetValue();
  // On No, nothing has been written yet and the form stays as it was.
  if (!MayReplace(name)) return;

  AccountSecurity security;
  // With no entry selected GetSelection gives -1, which is not a policy.
  security.encryption = Encryption->GetSelection() == wxNOT_FOUND ? IAXC_ENCRYPTION_IF_OFFERED
                                                                  : Encryption->GetSelection();
  security.neverPlaintext = NeverPlaintext->GetValue();
  {
    const auto config = OpenSettings();
    // Saved again or replaced: the registration under the old values ends.
    UnregisterAccount(name);
    // This comparison is exact, so a change of letter case also reaches RenameAccount. That ends
    // the registration held under the old spelling but leaves the shared group alone.
    if (!editing_.empty() && editing_ != name) RenameAccount(*config, editing_, name);
    config->SetPath("/Accounts/" + name);
    config->Write("Host", HostName->GetValue());
    config->Write("Username", UserName->GetValue());
    config->Write("Password", Password->GetValue());
    WriteAccountSecurity(*config, "/Accounts/" + name, security);
  }  // commits the account

  // The first account saved becomes the default. An existing default is left as it is, and a
  // rename has already moved it above.
  if (prefs::Current().Text(settings::DefaultAccount).empty())
    prefs::ApplyOne(settings::DefaultAccount, name);

  // Set before the registration starts, so that replies for this account pass the filter in
  // OnRegistration.
  registering_ = name;
  // The converted texts are temporaries that live until the end of this statement, so the pointers
  // are valid only during the call. The fields must still be filled here, as they are cleared
  // below.
  RegisterAccount(name, EngineText(UserName->GetValue()).c_str(),
                  EngineText(Password->GetValue()).c_str(),
                  EngineText(HostName->GetValue()).c_str(), security);

  // The fields clear for a further account; the dialog says what happened.
  editing_.clear();
  // The next account must not inherit the security choices of the one just saved.
  ShowSecurity(AccountSecurity{});
  for (wxTextCtrl* field : {AccountName, HostName, UserName, Password, Confirm}) field->Clear();
  // Uses the copy of the name, since the field is already empty.
  Say(wxString::Format(_("%s saved; registering ... Add another account, or press Done."), name));
  ShowDoneAfterSave(this);
  AccountName->SetFocus();
  if (MainWindow* window = TheMainWindow()) window->ShowDirectoryControls();
}

void AddAccountDialog::OnRegistration(const wxString& account, int reply) {
  // Replies for other accounts, including one saved earlier in this dialog, must not overwrite the
  // text about the latest.
  if (account != registering_) return;
  switch (reply) {
    case IAXC_REGISTRATION_REPLY_ACK:
      Say(wxString::Format(_("%s is registered: you can make and take calls. Add another "
                             "account, or press Done."),
                           account));
      break;
    case IAXC_REGISTRATION_REPLY_REJ:
      Say(wxString::Format(_("The server refused %s: check the user name and password (Edit in "
                             "Options > Accounts)."),
                           account));
      break;
    // Any reply other than an acceptance or a refusal is reported as no answer.
    default:
      Say(wxString::Format(_("No answer from the server of %s: check the host name and your "
                             "network."),
                           account));
      break;
  }
}
