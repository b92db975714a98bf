// The dialing directory: the One Touch list and the Phone Book.
#pragma once

#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/srchctrl.h>

#include "directory/PhoneBookIndex.h"

class PhoneBookList;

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
  void OnSearchPhoneList(wxCommandEvent& event);

 private:
  wxNotebook* DirectoryNotebook = nullptr;
  wxListCtrl* OTList = nullptr;
  PhoneBookList* PhoneList = nullptr;
  wxSearchCtrl* PhoneSearch = nullptr;
  PhoneBookIndex phoneBook;  // what PhoneList shows

  wxDECLARE_EVENT_TABLE();
};
