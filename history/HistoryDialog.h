// The Call History dialog: every call, newest first, with Dial and Delete.
#pragma once

#include <wx/dialog.h>
#include <wx/listctrl.h>

#include <cstddef>
#include <functional>
#include <vector>

class HistoryDialog : public wxDialog {
 public:
  explicit HistoryDialog(wxWindow* parent);

  // The rows, newest first, as shown.
  wxListCtrl* list() const { return list_; }

  // Opens a recording in the desktop's player; true when one started.
  std::function<bool(const wxString& path)> openFile;

 private:
  void Fill();
  // History indices of the selected rows, highest first.
  std::vector<std::size_t> Selected() const;
  void OnDial(wxCommandEvent& event);
  void OnDelete(wxCommandEvent& event);
  void OnOpenRecording(wxCommandEvent& event);
  void OnActivated(wxListEvent& event);
  void OnSelection(wxListEvent& event);
  void UpdateButtons();

  wxListCtrl* list_ = nullptr;
};
