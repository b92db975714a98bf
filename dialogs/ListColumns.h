// Report lists of the accounts and directory dialogs: columns fit their
// contents after every refill but never shrink below a minimum width.
#pragma once

#include <wx/listctrl.h>

#include <initializer_list>

inline void FitColumns(wxListCtrl* list, std::initializer_list<int> minimumWidths) {
  int column = 0;
  for (int minimum : minimumWidths) {
    list->SetColumnWidth(column, wxLIST_AUTOSIZE);
    if (list->GetColumnWidth(column) < minimum) list->SetColumnWidth(column, minimum);
    ++column;
  }
}

// Text of column `column` in row `row`.
inline wxString CellText(const wxListCtrl* list, long row, int column) {
  wxListItem item;
  item.SetId(row);
  item.SetColumn(column);
  item.SetMask(wxLIST_MASK_TEXT);
  list->GetItem(item);
  return item.GetText();
}

// Column 0 of the first selected row; empty when nothing is selected.
inline wxString FirstSelectedKey(const wxListCtrl* list) {
  long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  return row < 0 ? wxString() : list->GetItemText(row);
}
