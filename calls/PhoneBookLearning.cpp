#include "calls/PhoneBookLearning.h"

#include <algorithm>

#include "app/Subgroups.h"
#include "calls/CallText.h"
#include "dial/DialEntry.h"

namespace {

constexpr size_t kMaxNumberLength = 80;
const char kLearned[] = "/PhoneBookLearned";

bool IsExtensionChar(wxUniChar c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '*' ||
         c == '#' || c == '+' || c == '-' || c == '_' || c == '.';
}

// The learned entries' records, oldest first (their names are sequence
// numbers, zero-padded so that the store's order is learning order).
wxArrayString LearnedRecords(wxFileConfig& config) {
  wxArrayString records = Subgroups(config, kLearned);
  std::sort(records.begin(), records.end());
  return records;
}

// Removes a learned entry, unless the user has since made it their own (the
// number changed or a ring tone was added).
void Forget(wxFileConfig& config, const wxString& record) {
  const wxString path = wxString(kLearned) + "/" + record;
  const wxString name = config.Read(path + "/Name", wxString());
  const wxString number = config.Read(path + "/Extension", wxString());
  const wxString entry = "/PhoneBook/" + name;
  if (!name.empty() && IsPlainEntryName(name) &&
      config.Read(entry + "/Extension", wxString()) == number &&
      !config.Exists(entry + "/RingTone")) {
    config.DeleteGroup(entry);
  }
  config.DeleteGroup(path);
}

}  // namespace

bool IsLearnableNumber(const wxString& number) {
  return !number.empty() && number.length() <= kMaxNumberLength &&
         std::all_of(number.begin(), number.end(), IsExtensionChar);
}

bool LearnCaller(wxFileConfig& config, const wxString& name, const wxString& number,
                 bool existsIgnoringCase) {
  if (!MayLearnCaller(name, existsIgnoringCase) || !IsLearnableNumber(number)) return false;
  if (config.HasGroup("/PhoneBook/" + name)) return false;  // the user's, or learned already
  const wxArrayString records = LearnedRecords(config);
  unsigned long last = 0;
  if (!records.empty()) records.Last().ToULong(&last);
  for (size_t i = 0; i + kMaxLearned <= records.size(); ++i) Forget(config, records[i]);
  const wxString record = wxString(kLearned) + wxString::Format("/%010lu", last + 1);
  config.Write(record + "/Name", name);
  config.Write(record + "/Extension", number);
  config.Write("/PhoneBook/" + name + "/Extension", number);
  return true;
}
