// The question before a list entry is removed: a box of its own over the
// dialog, its title and sentence whole, its button saying what it does.
#pragma once

#include <wx/string.h>

class wxWindow;

// True when the user answers "Remove".
bool AskRemove(wxWindow* parent, const wxString& title, const wxString& question);
