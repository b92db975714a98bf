// A Phone Book entry (the settings group /PhoneBook holds one subgroup per
// entry), and looking a caller up there.
#pragma once

#include <wx/fileconf.h>
#include <wx/string.h>

#include <optional>

struct PhoneBookEntry {
  wxString name;
  wxString extension;  // empty when the entry has none
  wxString ringTone;   // the caller's own ring tone file; empty for the usual ring
};

// The entry of that name (`name` as asked for), if the Phone Book has one.
// Names match as the settings file matches its group names, without regard
// to letter case; a name that could reach another group ("..", "a/b", "")
// has no entry.
std::optional<PhoneBookEntry> FindPhoneBookEntry(const wxFileConfig& config, const wxString& name);
