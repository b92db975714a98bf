/*
 * Edits one One Touch entry, stored as a settings group under /OT. The constructor fills the
 * fields from an existing group or leaves them for a new entry; OnAdd writes them back and stays
 * open. The group comes from the number field unless fixedNumber is set.
 */
#include "directory/AddOTListDialog.h"

#include <wx/fileconf.h>
#include <wx/xrc/xmlres.h>

#include <climits>
#include <memory>

#include "app/Settings.h"
#include "dialogs/DialogLayout.h"
#include "dialogs/DoneButton.h"
#include "dialogs/FitToContents.h"
#include "directory/OneTouchShown.h"

wxBEGIN_EVENT_TABLE(AddOTListDialog, wxDialog)
  EVT_BUTTON(XRCID("Add"), AddOTListDialog::OnAdd)
wxEND_EVENT_TABLE()

AddOTListDialog::AddOTListDialog(wxWindow* parent, wxString number) {
  LoadDialogLayout(this, parent, "AddOT", "rc_directory.xrc",
                   {{"OTNo", "wxSpinCtrl"},
                    {"Name", "wxTextCtrl"},
                    {"Extension", "wxTextCtrl"},
                    {"Add", "wxButton"}});
  // The controls exist only once the layout is loaded, so they are looked up after it.
  OTNo = XRCCTRL(*this, "OTNo", wxSpinCtrl);
  Name = XRCCTRL(*this, "Name", wxTextCtrl);
  Extension = XRCCTRL(*this, "Extension", wxTextCtrl);
  FitToContents(this);
  if (number.IsEmpty()) return;

  SetTitle(_("Edit ") + OneTouchShown(number));
  // An entry written by hand may lie beyond the field's range: the field then
  // reaches it, so that saving never lands on another entry.
  // Beyond what the field holds, it is kept as written.
  if (const long index = OneTouchIndex(number); index >= 0 && index < INT_MAX) {
    // The index counts from 0 and the field from 1: index 11 shows as 12. The INT_MAX bound keeps
    // the sum within an int.
    const int shown = int(index + 1);
    if (shown > OTNo->GetMax()) OTNo->SetRange(OTNo->GetMin(), shown);
    OTNo->SetValue(shown);
  } else {
    // The field is disabled because OnAdd ignores its value once fixedNumber is set.
    fixedNumber = number;
    OTNo->Disable();
    OTNo->SetToolTip(_("Saved as One Touch ") + OneTouchShown(number));
  }
  const auto config = OpenSettings();
  config->SetPath("/OT/" + number);
  Name->SetValue(config->Read("Name", wxString()));
  Extension->SetValue(config->Read("Extension", wxString()));
}

void AddOTListDialog::OnAdd(wxCommandEvent&) {
  {
    const auto config = OpenSettings();
    // The group is worked out at saving time, from the number the field shows then.
    config->SetPath("/OT/" + (fixedNumber.empty()
                                  ? OneTouchKey(wxString::Format("%d", OTNo->GetValue()))
                                  : fixedNumber));
    config->Write("Name", Name->GetValue());
    config->Write("Extension", Extension->GetValue());
  }  // commits the entry
  Name->Clear();
  Extension->Clear();
  ShowDoneAfterSave(this);
}
