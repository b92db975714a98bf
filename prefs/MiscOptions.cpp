/*
 * Loads and collects the simple check boxes by walking one table, finding each box by its
 * setting's key.
 */
#include "prefs/MiscOptions.h"

#include <wx/checkbox.h>

namespace {

// A new option needs its row here, a box named after its key, and a line in PrefsDialog's event
// table to mark the page changed.
const settings::Setting* const kOptions[] = {&settings::Notifications, &settings::IntercomInDnd,
                                             &settings::AskBeforeLinks, &settings::AlwaysRecord};

wxCheckBox* Box(wxWindow& dialog, const settings::Setting& row) {
  return dynamic_cast<wxCheckBox*>(dialog.FindWindow(wxString::FromUTF8(row.key)));
}

}  // namespace

void LoadMiscOptions(wxWindow& dialog, const Preferences& now) {
  for (const settings::Setting* row : kOptions)
    if (wxCheckBox* box = Box(dialog, *row)) box->SetValue(now.Flag(*row));
}

void TakeMiscOptions(wxWindow& dialog, Preferences& edited, std::vector<settings::Setting>& rows) {
  for (const settings::Setting* row : kOptions)
    if (wxCheckBox* box = Box(dialog, *row)) {
      edited.Set(*row, box->GetValue());
      rows.push_back(*row);
    }
}
