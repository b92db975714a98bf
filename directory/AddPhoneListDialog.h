// The editor of a Phone Book entry.
#pragma once

#include <wx/dialog.h>
#include <wx/string.h>
#include <wx/textctrl.h>

class AddPhoneListDialog : public wxDialog {
 public:
  // An empty name opens the editor for a new entry.
  AddPhoneListDialog(wxWindow* parent, wxString name);

  void OnAdd(wxCommandEvent& event);
  void OnBrowse(wxCommandEvent& event);
  void OnPreviewRingTone(wxCommandEvent& event);

 private:
  wxTextCtrl* Name = nullptr;
  wxTextCtrl* Extension = nullptr;
  wxTextCtrl* RingTone = nullptr;

  wxDECLARE_EVENT_TABLE();
};
