// The About box: the toolkit's about dialog with the icon, both versions,
// the licence and the site.
#pragma once

#include <wx/aboutdlg.h>
#include <wx/string.h>

class wxWindow;

// What the box shows, with the engine's version text.
wxAboutDialogInfo AboutKalvane(const wxString& engineVersion);

void ShowAbout(wxWindow* parent);
