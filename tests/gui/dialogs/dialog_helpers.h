// Driving the dialogs as a user would, one control event at a time, and
// reading back what they left in the settings file.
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

#include "gui/harness.h"
#include "prefs/ButtonState.h"

namespace dialogs_test {

template <typename T>
T* Control(wxWindow* dialog, const char* name) {
  T* control = wxDynamicCast(dialog->FindWindow(XRCID(name)), T);
  EXPECT_NE(control, nullptr) << name;
  return control;
}

inline void Click(wxWindow* dialog, const char* name) {
  wxButton* button = Control<wxButton>(dialog, name);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->IsEnabled()) << name << " is disabled";
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->ProcessWindowEvent(event);
}

inline void Type(wxWindow* dialog, const char* name, const wxString& text) {
  Control<wxTextCtrl>(dialog, name)->SetValue(text);  // raises the text event
}

inline wxString Text(wxWindow* dialog, const char* name) {
  return Control<wxTextCtrl>(dialog, name)->GetValue();
}

inline void Tick(wxWindow* dialog, const char* name, bool on) {
  wxCheckBox* box = Control<wxCheckBox>(dialog, name);
  box->SetValue(on);
  wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
  event.SetEventObject(box);
  event.SetInt(on);
  box->ProcessWindowEvent(event);
}

inline bool Ticked(wxWindow* dialog, const char* name) {
  return Control<wxCheckBox>(dialog, name)->GetValue();
}

inline void Pick(wxWindow* dialog, const char* name) {
  wxRadioButton* radio = Control<wxRadioButton>(dialog, name);
  radio->SetValue(true);
  wxCommandEvent event(wxEVT_RADIOBUTTON, radio->GetId());
  event.SetEventObject(radio);
  event.SetInt(1);
  radio->ProcessWindowEvent(event);
}

inline void Choose(wxWindow* dialog, const char* name, const wxString& item) {
  wxChoice* choice = Control<wxChoice>(dialog, name);
  ASSERT_TRUE(choice->SetStringSelection(item)) << item;
  wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
  event.SetEventObject(choice);
  event.SetInt(choice->GetSelection());
  event.SetString(item);
  choice->ProcessWindowEvent(event);
}

inline void Spin(wxWindow* dialog, const char* name, int value) {
  wxSpinCtrl* spin = Control<wxSpinCtrl>(dialog, name);
  spin->SetValue(value);
  wxSpinEvent event(wxEVT_SPINCTRL, spin->GetId());
  event.SetEventObject(spin);
  event.SetPosition(spin->GetValue());
  spin->ProcessWindowEvent(event);
}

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

inline void SelectRow(wxListCtrl* list, long row) {
  list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

// Every engine call of that name, as argument lists.
inline std::vector<std::vector<std::string>> Engine(const std::string& function) {
  return harness::ArgsOf(function);
}

}  // namespace dialogs_test
