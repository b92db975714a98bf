// Fills a combo box with a list that may be very long (the phone book). The
// native drop-down builds one menu item per row, with work per row that grows
// with the rows before it: a 100,000-name phone book took minutes. So the
// drop-down lists the first kMaxListed items, filled at once, and typing
// completes from all of them.
#pragma once

#include <wx/arrstr.h>
#include <wx/combobox.h>

#include <cstddef>

inline constexpr size_t kMaxListed = 500;

void SetComboItems(wxComboBox* box, const wxArrayString& items);
