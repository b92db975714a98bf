// The main window's size and position across restarts, in the settings
// file: the position under /Window, the size per layout (each layout has
// its own natural size).
#pragma once

#include <wx/string.h>

class wxFileConfig;
class wxTopLevelWindow;

void SaveGeometry(const wxTopLevelWindow& window, const wxString& layout, wxFileConfig& config);
// Puts the window back where it was, if that is still on a screen and the
// size not below what the layout needs; anything else stays as built.
void RestoreGeometry(wxTopLevelWindow& window, const wxString& layout, const wxFileConfig& config);
