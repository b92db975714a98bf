// The Call History dialog: every call, newest first, with Dial and Delete.
#pragma once

#include <wx/dialog.h>
#include <wx/listctrl.h>

#include <cstddef>
#include <vector>

class HistoryDialog : public wxDialog {
 public:
  explicit HistoryDialog(wxWindow* parent);

  // The rows, newest first, as shown.
  wxListCtrl* list() const { return list_; }

 private:
  void Fill();
  // History indices of the selected rows, highest first.
  std::vector<std::size_t> Selected() const;
  void OnDial(wxCommandEvent& event);
  void OnDelete(wxCommandEvent& event);
  void OnActivated(wxListEvent& event);
  void OnSelection(wxListEvent& event);
  void UpdateButtons();

  wxListCtrl* list_ = nullptr;
};
