// The Phone Book's list: a virtual report list that asks the index for the
// text of the rows on screen only.
#pragma once

#include <wx/listctrl.h>

#include "directory/PhoneBookIndex.h"

class PhoneBookList : public wxListCtrl {
 public:
  PhoneBookList(wxWindow* parent, wxWindowID id, const PhoneBookIndex& index);

  // Shows the index's rows as they are now; the selection goes to the row
  // of `selectName` if it is shown, otherwise nothing is selected.
  void ShowRows(const wxString& selectName);

 private:
  wxString OnGetItemText(long item, long column) const override;

  const PhoneBookIndex& index_;
};
