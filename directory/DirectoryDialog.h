// The dialing directory: the One Touch list and the Phone Book, with their
// editors.
#pragma once

#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

class DirectoryDialog : public wxDialog {
 public:
  explicit DirectoryDialog(wxWindow* parent);

  // Refills both lists from the settings file; does not show the window.
  void Show();

  void OnAddOTList(wxCommandEvent& event);
  void OnAddPhoneList(wxCommandEvent& event);
  void OnRemoveOTList(wxCommandEvent& event);
  void OnRemovePhoneList(wxCommandEvent& event);
  void OnDialOTList(wxCommandEvent& event);
  void OnDialPhoneList(wxCommandEvent& event);
  void OnDialOTListActivatedEvent(wxListEvent& event);
  void OnDialPhoneListActivatedEvent(wxListEvent& event);

 private:
  wxNotebook* DirectoryNotebook = nullptr;
  wxListCtrl* OTList = nullptr;
  wxListCtrl* PhoneList = nullptr;

  DECLARE_EVENT_TABLE()
};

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

  DECLARE_EVENT_TABLE()
};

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

  DECLARE_EVENT_TABLE()
};
