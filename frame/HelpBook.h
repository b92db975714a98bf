// Finds the help book beside the program or in its data directory.
#pragma once

#include <wx/string.h>

// The full path of the book, or empty when none is installed.
wxString FindHelpBook(const wxString& name);
