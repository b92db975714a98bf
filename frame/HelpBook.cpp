/*
 * Tries three directories in order and returns the first match for the named file, or an empty
 * string.
 */
#include "frame/HelpBook.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>

wxString FindHelpBook(const wxString& name) {
  const wxFileName exe(wxStandardPaths::Get().GetExecutablePath());
  const wxString dirs[] = {
      exe.GetPath(),                        // beside the program (build tree)
      exe.GetPath() + "/../share/kalvane",  // installed layout
      wxStandardPaths::Get().GetDataDir(),  // the toolkit's data directory
  };
  for (const wxString& dir : dirs) {
    const wxFileName candidate(dir, name);
    if (candidate.FileExists()) {
      wxFileName full(candidate);
      // Folds away the ".." of the installed layout: bin/../share/kalvane becomes share/kalvane.
      full.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
      return full.GetFullPath();
    }
  }
  return wxString();
}
