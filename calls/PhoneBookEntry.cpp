#include "calls/PhoneBookEntry.h"

#include "dial/DialEntry.h"

std::optional<PhoneBookEntry> FindPhoneBookEntry(const wxFileConfig& config, const wxString& name) {
  // One lookup of the group, not a walk over the whole Phone Book.
  const wxString group = "/PhoneBook/" + name;
  if (!IsPlainEntryName(name) || !config.HasGroup(group)) return std::nullopt;
  return PhoneBookEntry{name, config.Read(group + "/Extension", wxString()),
                        config.Read(group + "/RingTone", wxString())};
}
