// The names of the subgroups of a settings group, in the store's own
// enumeration order (ascending, letter case aside).
#pragma once

#include <wx/arrstr.h>
#include <wx/config.h>

// Leaves the settings object's current path as it was, so it also serves
// the read-only shared copy (app/SharedSettings.h): enumerating needs the
// group's path set for a moment, as the toolkit's own const reads do.
inline wxArrayString Subgroups(const wxConfigBase& settings, const wxString& path) {
  auto& config = const_cast<wxConfigBase&>(settings);
  const wxString previous = config.GetPath();
  config.SetPath(path);
  wxArrayString names;
  wxString name;
  long cookie = 0;
  for (bool more = config.GetFirstGroup(name, cookie); more;
       more = config.GetNextGroup(name, cookie))
    names.push_back(name);
  config.SetPath(previous);
  return names;
}
