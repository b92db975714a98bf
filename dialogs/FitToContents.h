// The layouts give labels and small controls fixed minimum sizes; on GTK 3
// a spin control or a label in a larger font needs more room than that, and
// a fixed notebook size would clip its pages. This keeps every minimum as a
// lower bound only and sizes the dialog to what its contents need. The labels
// that start the rows of one window (a page, a box) take one width, so that
// their fields stay in a column whatever the language.
#pragma once

#include <wx/dialog.h>

void FitToContents(wxDialog* dialog);
