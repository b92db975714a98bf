#include "directory/DirectoryEntries.h"

wxString RingToneColumn(const wxString& path) { return path.AfterLast('/'); }

bool PhoneBookReference(const wxString& extension, wxString* name) {
  if (!extension.StartsWith("\"")) return false;
  // A lone quote has nothing between its first and last character.
  *name = extension.length() < 2 ? wxString() : extension.Mid(1, extension.length() - 2);
  return true;
}
