// The file dialog that picks a tone file, for every tone field.
#pragma once

#include <wx/string.h>

// Asks for a tone file, starting beside `current` when it names one. True
// with `current` replaced when the user chose a file; a cancelled choice
// keeps the tone already entered.
bool ChooseToneFile(wxString& current);
