// Dialog layouts may come from XRC files on disk, which override the
// program's own. A layout on disk that lacks a control the dialog works with
// would leave it without that control, so such a layout is reported and the
// program's built-in layout is used instead.
#pragma once

#include <wx/dialog.h>

#include <vector>

struct NeededControl {
  const char* name;
  const char* xrcClass;  // e.g. "wxTextCtrl"
};

// Loads the dialog resource `resource` into `dialog`. `embeddedFile` is the
// built-in resource file that defines it, e.g. "rc_prefs.xrc".
bool LoadDialogLayout(wxDialog* dialog, wxWindow* parent, const char* resource,
                      const char* embeddedFile, const std::vector<NeededControl>& needed);
