/*
 * Edits one Phone Book entry, stored as a settings group under /PhoneBook that bears the entry's
 * name. The constructor loads an existing entry, and OnAdd saves the fields and empties them for
 * the next one. The browse and preview buttons work on the ring tone field alone and leave the
 * settings as they are.
 */
#include "directory/AddPhoneListDialog.h"

#include <wx/fileconf.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <memory>

#include "app/Settings.h"
#include "audio/ToneChooser.h"
#include "audio/Tones.h"
#include "dialogs/DialogLayout.h"
#include "dialogs/DoneButton.h"
#include "dialogs/FitToContents.h"

// The browse and preview buttons are not among the needed controls below: a layout without them
// still loads, and their handlers are then not called.
wxBEGIN_EVENT_TABLE(AddPhoneListDialog, wxDialog)
  EVT_BUTTON(XRCID("Add"), AddPhoneListDialog::OnAdd)
  EVT_BUTTON(XRCID("BrowseRingTone"), AddPhoneListDialog::OnBrowse)
  EVT_BUTTON(XRCID("PreviewRingTone"), AddPhoneListDialog::OnPreviewRingTone)
wxEND_EVENT_TABLE()

AddPhoneListDialog::AddPhoneListDialog(wxWindow* parent, wxString name) {
  LoadDialogLayout(this, parent, "AddPhoneList", "rc_directory.xrc",
                   {{"Name", "wxTextCtrl"},
                    {"Extension", "wxTextCtrl"},
                    {"RingTone", "wxTextCtrl"},
                    {"Add", "wxButton"}});
  Name = XRCCTRL(*this, "Name", wxTextCtrl);
  Extension = XRCCTRL(*this, "Extension", wxTextCtrl);
  RingTone = XRCCTRL(*this, "RingTone", wxTextCtrl);
  FitToContents(this);
  if (name.IsEmpty()) return;

  SetTitle(_("Edit ") + name);
  Name->SetValue(name);
  const auto config = OpenSettings();
  config->SetPath("/PhoneBook/" + name);
  // A key the group lacks reads as an empty string and leaves its field blank.
  Extension->SetValue(config->Read("Extension", wxString()));
  RingTone->SetValue(config->Read("RingTone", wxString()));
}

void AddPhoneListDialog::OnAdd(wxCommandEvent&) {
  {
    const auto config = OpenSettings();
    config->SetPath("/PhoneBook/" + Name->GetValue());
    config->Write("Extension", Extension->GetValue());
    config->Write("RingTone", RingTone->GetValue());
  }  // commits the entry
  Name->Clear();
  Extension->Clear();
  RingTone->Clear();
  ShowDoneAfterSave(this);
}

void AddPhoneListDialog::OnBrowse(wxCommandEvent&) {
  wxString path = RingTone->GetValue();
  // The field changes only when a choice is reported; otherwise the old path stays.
  if (ChooseToneFile(path)) RingTone->SetValue(path);
}

void AddPhoneListDialog::OnPreviewRingTone(wxCommandEvent&) {
  // Plays from the field's text, so a tone can be heard before it is saved.
  PreviewTone(Tones().callerRingTone, RingTone->GetValue(), kRingRepeat);
}
