/*
 * Draws Phone Book rows on demand from an index it refers to but does not own; ShowRows must
 * follow each change to that index.
 */
#include "directory/PhoneBookList.h"

#include "directory/DirectoryEntries.h"

PhoneBookList::PhoneBookList(wxWindow* parent, wxWindowID id, const PhoneBookIndex& index)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL),
      index_(index) {}

void PhoneBookList::ShowRows(const wxString& selectName) {
  // Selection sticks to row numbers, which may stand for other entries after a change, so it is
  // cleared before the new count is set.
  SetItemState(-1, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);  // every row
  SetItemCount(long(index_.Shown()));
  const long row = selectName.empty() ? -1 : index_.RowOf(selectName);
  if (row >= 0) {
    SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                 wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    EnsureVisible(row);
  }
  Refresh();
}

wxString PhoneBookList::OnGetItemText(long item, long column) const {
  if (item < 0 || size_t(item) >= index_.Shown()) return wxString();
  const PhoneBookEntry& e = index_.Row(size_t(item));
  switch (column) {
    case 0:
      return e.name;
    case 1:
      return e.extension;
    default:
      return RingToneColumn(e.ringTone);
  }
}
