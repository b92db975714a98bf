// The editor of a One Touch entry.
#pragma once

#include <wx/dialog.h>
#include <wx/spinctrl.h>
#include <wx/string.h>
#include <wx/textctrl.h>

class AddOTListDialog : public wxDialog {
 public:
  // An empty number opens the editor for a new entry.
  AddOTListDialog(wxWindow* parent, wxString number);

  void OnAdd(wxCommandEvent& event);

 private:
  wxSpinCtrl* OTNo = nullptr;
  wxTextCtrl* Name = nullptr;
  wxTextCtrl* Extension = nullptr;
  // The group an entry is saved under when the number field cannot show its
  // name (written by hand); empty when the field's value names it.
  wxString fixedNumber;

  wxDECLARE_EVENT_TABLE();
};
