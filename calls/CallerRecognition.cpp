/*
 * Looks a ringing caller up in the given copy of the settings and, on a miss, tries to learn it
 * through a settings object of its own, so the miss is returned even when learning succeeds.
 */
#include "calls/CallerRecognition.h"

#include <wx/time.h>

#include "app/Settings.h"
#include "calls/MainWindow.h"
#include "calls/PhoneBookLearning.h"

namespace calls {

std::optional<PhoneBookEntry> CallerRecognition::Recognise(const wxFileConfig& phoneBook,
                                                           const wxString& name,
                                                           const wxString& number) {
  std::optional<PhoneBookEntry> entry = FindPhoneBookEntry(phoneBook, name);
  if (entry) return entry;
  const wxLongLong now = wxGetLocalTimeMillis();
  if (now - lastLearned_ < kLearnSpacingMs) return entry;
  {
    // Not found: no entry of that name in any letter case.
    const auto file = OpenSettings();
    if (!LearnCaller(*file, name, number, false)) return entry;
  }  // written here
  // Set only after a successful learn, so a refused name or number does not hold up the next
  // caller.
  lastLearned_ = now;
  main_window::PhoneBookChanged();
  return entry;
}

}  // namespace calls
