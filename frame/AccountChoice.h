// The main window's account drop-down, filled without blocking the window.
#pragma once

#include <wx/arrstr.h>
#include <wx/choice.h>
#include <wx/string.h>

// Replaces the items with `names` and selects `current` (none when absent).
// A GTK drop-down's popup looks through all its items for each one added,
// so with thousands of accounts filling it at once took minutes: the first
// names go in now (they also give the width), the rest in short slices
// between other events. A later fill of the same drop-down replaces one
// still going on.
void FillAccountChoice(wxChoice* choice, const wxArrayString& names, const wxString& current);
