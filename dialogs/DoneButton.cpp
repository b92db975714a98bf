/*
 * Relabels the Cancel button in place, keeping its id; a dialog without one is left alone.
 */
#include "dialogs/DoneButton.h"

#include <wx/intl.h>

void ShowDoneAfterSave(wxDialog* dialog) {
  if (wxWindow* cancel = dialog->FindWindow(wxID_CANCEL)) cancel->SetLabel(_("&Done"));
}
