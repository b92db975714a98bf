// Looking a caller up in the Phone Book (the settings group /PhoneBook, one
// subgroup per entry).
#pragma once

#include <wx/fileconf.h>
#include <wx/string.h>

#include <optional>

struct PhoneBookEntry {
  wxString name;       // as asked for
  wxString extension;  // empty when the entry has none
  wxString ringTone;   // the caller's own ring tone file; empty for the usual ring
};

// The entry of that name, if the Phone Book has one. Names match as the
// settings file matches its group names, without regard to letter case; a
// name that could reach another group ("..", "a/b", "") has no entry.
std::optional<PhoneBookEntry> FindPhoneBookEntry(wxFileConfig& config, const wxString& name);
