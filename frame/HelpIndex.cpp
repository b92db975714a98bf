/*
 * Puts a loaded help book's titles, contents and index into the program's language in place, then
 * reorders a flat index.
 */
#include "frame/HelpIndex.h"

#include <wx/html/helpdata.h>
#include <wx/intl.h>

namespace {

int ByName(wxHtmlHelpDataItem** a, wxHtmlHelpDataItem** b) {
  return (*a)->name.CmpNoCase((*b)->name);
}

// A name the catalogue lacks stays as it is.
void Rename(const wxHtmlHelpDataItems& items) {
  for (size_t i = 0; i < items.size(); ++i) items[i].name = wxGetTranslation(items[i].name);
}

}  // namespace

void TranslateHelpIndex(wxHtmlHelpData& data) {
  const wxHtmlBookRecArray& books = data.GetBookRecArray();
  for (size_t i = 0; i < books.size(); ++i)
    books[i].SetTitle(wxGetTranslation(books[i].GetTitle()));
  Rename(data.GetContentsArray());
  const wxHtmlHelpDataItems& index = data.GetIndexArray();
  Rename(index);
  // Entries under others would lose their place: only a flat index (the
  // book's) is sorted.
  for (size_t i = 0; i < index.size(); ++i)
    if (index[i].level != index[0].level) return;
  // Sort reorders the book's own array, which the accessor hands out as const, hence the cast.
  const_cast<wxHtmlHelpDataItems&>(index).Sort(ByName);
}
