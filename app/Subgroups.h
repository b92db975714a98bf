// The names of the subgroups of a settings group, in the store's own
// enumeration order (ascending, letter case aside).
#pragma once

#include <wx/arrstr.h>
#include <wx/fileconf.h>

// Leaves the settings object's current path as it was.
inline wxArrayString Subgroups(wxFileConfig& config, const wxString& path) {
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
