// The Phone Book's entries and the ones a search leaves: names and
// extensions that hold the search text, letter case aside. Narrowing a
// search looks only at what the last one left, so each keystroke of typing
// stays quick with a hundred thousand entries.
#pragma once

#include <wx/string.h>

#include <string>
#include <vector>

#include "calls/PhoneBookEntry.h"

class PhoneBookIndex {
 public:
  // Replaces the entries (in the order shown) and applies the search again.
  void Assign(std::vector<PhoneBookEntry> entries);
  void Search(const wxString& text);
  // Takes the entry out, shown or not.
  void Remove(const wxString& name);

  size_t Shown() const { return shown_.size(); }
  size_t Size() const { return entries_.size(); }
  // The entry shown in `row` (< Shown()).
  const PhoneBookEntry& Row(size_t row) const { return entries_[shown_[row]]; }
  // The row that shows the entry; -1 when the search hides it or there is none.
  long RowOf(const wxString& name) const;

 private:
  bool Matches(size_t entry) const;
  void Refill();

  std::vector<PhoneBookEntry> entries_;
  std::vector<std::wstring> folded_;  // lower-case name, '\n', extension
  std::vector<size_t> shown_;         // indices into entries_, in order
  std::wstring query_;                // lower case
};
