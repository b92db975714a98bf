// The names of the subgroups of a settings group, in the settings' own
// enumeration order (ascending, letter case aside).
#pragma once

#include <wx/arrstr.h>
#include <wx/fileconf.h>

inline wxArrayString GroupNames(wxFileConfig& config, const wxString& group) {
  const wxString previous = config.GetPath();
  config.SetPath(group);
  wxArrayString names;
  wxString name;
  long cookie = 0;
  for (bool more = config.GetFirstGroup(name, cookie); more;
       more = config.GetNextGroup(name, cookie))
    names.push_back(name);
  config.SetPath(previous);
  return names;
}
