/*
 * Runs a modal open dialog and writes the chosen path back.
 */
#include "audio/ToneChooser.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/utils.h>

#include "audio/ToneFile.h"

bool ChooseToneFile(wxString& current) {
  const wxFileName now(current);
  // An empty path or a folder that is gone starts the dialog in the home directory.
  const wxString folder =
      !current.empty() && now.DirExists() ? now.GetPath() : wxString(wxGetHomeDir());
  wxFileDialog chooser(nullptr, _("Choose a tone"), folder, wxString(), tones::ToneFileWildcard(),
                       wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (chooser.ShowModal() != wxID_OK) return false;
  current = chooser.GetPath();
  return true;
}
