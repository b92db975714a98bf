// The engine's own notices (the sound device, the network, refused calls)
// arrive as English text: those of a form the catalogue knows are shown in
// the program's language, with their names and numbers kept as they came.
// Any other text (a server's message, a notice of a newer engine) is shown
// as it is.
#pragma once

#include <wx/string.h>

wxString TranslateEngineNotice(const wxString& text);
