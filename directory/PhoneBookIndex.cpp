#include "directory/PhoneBookIndex.h"

#include <algorithm>
#include <numeric>

namespace {

std::wstring Folded(const wxString& text) { return text.Lower().ToStdWstring(); }

}  // namespace

void PhoneBookIndex::Assign(std::vector<PhoneBookEntry> entries) {
  entries_ = std::move(entries);
  folded_.clear();
  folded_.reserve(entries_.size());
  // A search text never holds the separator (the field is one line), so it
  // cannot match across a name's end into its extension.
  for (const PhoneBookEntry& e : entries_) folded_.push_back(Folded(e.name + '\n' + e.extension));
  Refill();
}

bool PhoneBookIndex::Matches(size_t entry) const {
  return folded_[entry].find(query_) != std::wstring::npos;
}

void PhoneBookIndex::Refill() {
  shown_.clear();
  for (size_t i = 0; i < entries_.size(); ++i)
    if (query_.empty() || Matches(i)) shown_.push_back(i);
}

void PhoneBookIndex::Search(const wxString& text) {
  std::wstring query = Folded(text);
  query.erase(std::remove(query.begin(), query.end(), L'\n'), query.end());
  // What holds the new text holds the old one if the old one is part of
  // it: only the entries shown now need looking at.
  const bool narrower = query.find(query_) != std::wstring::npos;
  query_ = std::move(query);
  if (!narrower) return Refill();
  shown_.erase(
      std::remove_if(shown_.begin(), shown_.end(), [this](size_t i) { return !Matches(i); }),
      shown_.end());
}

void PhoneBookIndex::Remove(const wxString& name) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&name](const PhoneBookEntry& e) { return e.name == name; });
  if (it == entries_.end()) return;
  const size_t gone = size_t(it - entries_.begin());
  entries_.erase(it);
  folded_.erase(folded_.begin() + long(gone));
  shown_.erase(std::remove(shown_.begin(), shown_.end(), gone), shown_.end());
  for (size_t& i : shown_)
    if (i > gone) --i;
}

long PhoneBookIndex::RowOf(const wxString& name) const {
  for (size_t row = 0; row < shown_.size(); ++row)
    if (entries_[shown_[row]].name == name) return long(row);
  return -1;
}
