/*
 * Asks in a modal box with Cancel as the default button, so a stray Enter removes nothing.
 */
#include "dialogs/AskRemove.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>

bool AskRemove(wxWindow* parent, const wxString& title, const wxString& question) {
  wxMessageDialog box(parent, question, title,
                      wxOK | wxCANCEL | wxCANCEL_DEFAULT | wxICON_QUESTION);
  box.SetOKCancelLabels(_("&Remove"), _("&Cancel"));
  return box.ShowModal() == wxID_OK;
}
