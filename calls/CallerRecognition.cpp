#include "calls/CallerRecognition.h"

#include <wx/time.h>

#include "app/SharedSettings.h"
#include "calls/MainWindow.h"
#include "calls/PhoneBookLearning.h"

namespace calls {

std::optional<PhoneBookEntry> CallerRecognition::Recognise(wxFileConfig& config,
                                                           const wxString& name,
                                                           const wxString& number) {
  std::optional<PhoneBookEntry> entry = FindPhoneBookEntry(config, name);
  if (entry) return entry;
  const wxLongLong now = wxGetLocalTimeMillis();
  // Not found: no entry of that name in any letter case.
  if (now - lastLearned_ < kLearnSpacingMs || !LearnCaller(config, name, number, false))
    return entry;
  lastLearned_ = now;
  FlushSharedSettings();
  main_window::PhoneBookChanged();
  return entry;
}

}  // namespace calls
