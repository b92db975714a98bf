// Ringing callers by name: a known one's Phone Book entry; an unknown one
// is learned into the Phone Book, written to the settings file at once,
// and the window's Phone Book controls show the new name.
#pragma once

#include <wx/fileconf.h>
#include <wx/longlong.h>
#include <wx/string.h>

#include <optional>

#include "calls/PhoneBookEntry.h"

namespace calls {

class CallerRecognition {
 public:
  // Each learned caller rewrites the settings file: a stream of strangers
  // gets one learned in this time at most.
  static constexpr long kLearnSpacingMs = 1000;

  // The entry of `name` in `phoneBook` (a read-only copy of the settings);
  // nothing for a caller the Phone Book does not know (learned, when
  // allowed, with `number`, into the file: the next read of the settings
  // has the entry).
  std::optional<PhoneBookEntry> Recognise(const wxFileConfig& phoneBook, const wxString& name,
                                          const wxString& number);

 private:
  wxLongLong lastLearned_ = -kLearnSpacingMs;
};

}  // namespace calls
