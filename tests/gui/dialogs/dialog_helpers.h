// What the dialogs leave in the settings file and push to the engine test
// double, and how their buttons stand.
#pragma once

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/fileconf.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <memory>
#include <string>
#include <vector>

#include "drive.h"
#include "gui/harness.h"
#include "prefs/ButtonState.h"

namespace dialogs_test {

// What the three buttons of a page show.
inline ButtonState ButtonsOf(wxWindow* dialog, const char* save, const char* apply,
                             const char* close) {
  ButtonState s;
  s.saveEnabled = Control<wxButton>(dialog, save)->IsEnabled();
  s.applyEnabled = Control<wxButton>(dialog, apply)->IsEnabled();
  const wxString label = Control<wxButton>(dialog, close)->GetLabel();
  EXPECT_TRUE(label == "Done" || label == "Cancel") << label;
  s.closeSaysCancel = label == "Cancel";
  return s;
}

inline std::string Describe(const ButtonState& s) {
  return std::string("Save ") + (s.saveEnabled ? "on" : "off") + ", Apply " +
         (s.applyEnabled ? "on" : "off") + ", " + (s.closeSaysCancel ? "Cancel" : "Done");
}

const ButtonState kUnchanged{false, false, false};
const ButtonState kChanged{true, true, true};
const ButtonState kApplied{true, false, false};

// A settings object over the user's file alone, read as it is on disk now.
inline std::unique_ptr<wxFileConfig> SettingsOnDisk() {
  return std::make_unique<wxFileConfig>("", "", harness::SettingsPath(), "",
                                        wxCONFIG_USE_LOCAL_FILE, wxConvUTF8);
}

inline std::vector<wxString> Column(wxListCtrl* list, int column) {
  std::vector<wxString> cells;
  for (long row = 0; row < list->GetItemCount(); ++row) {
    wxListItem item;
    item.SetId(row);
    item.SetColumn(column);
    item.SetMask(wxLIST_MASK_TEXT);
    list->GetItem(item);
    cells.push_back(item.GetText());
  }
  return cells;
}

// Every engine call of that name, as argument lists.
inline std::vector<std::vector<std::string>> Engine(const std::string& function) {
  return harness::ArgsOf(function);
}

}  // namespace dialogs_test
