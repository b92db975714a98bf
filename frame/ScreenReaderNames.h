// Names that screen readers announce for the main window's controls. Keypad
// keys and meters carry images or nothing, One Touch keys may be empty, and
// the toolkit ties no label to its field: each gets a name of its own.
#pragma once

#include <wx/string.h>

class wxWindow;

// What a screen reader calls the control `name` of a layout, whose label
// (for a One Touch key: its entry's name) is `label`; empty when the
// control's own text serves.
wxString ScreenReaderName(const wxString& name, const wxString& label);

// Gives every named control of the panel its screen-reader name.
void NameForScreenReaders(wxWindow& panel);
