// Driving a dialog as a user would, one control event at a time. Needs no
// engine, so the end-to-end tests use it as well.
#pragma once

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <vector>

namespace dialogs_test {

// Looks the control up by XRC id and casts it, so a missing control and one of another class both
// give null. The failure recorded here does not stop the caller; one that must stop checks the
// pointer itself, as Click does.
template <typename T>
T* Control(wxWindow* dialog, const char* name) {
  T* control = dynamic_cast<T*>(dialog->FindWindow(XRCID(name)));
  EXPECT_NE(control, nullptr) << name;
  return control;
}

// The event goes straight to the button's handlers, which would run even for a disabled button, so
// the enabled state is checked first. A failed ASSERT leaves Click, not the calling test.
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
  // SetValue raises no event for a check box, so the handler runs through the hand-made event
  // below, with the new state as its int.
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
  // An item that is not in the list ends the helper here, before any event is sent.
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
  // Read back from the control, so the event carries what the control holds rather than what was
  // asked for.
  event.SetPosition(spin->GetValue());
  spin->ProcessWindowEvent(event);
}

inline void SelectRow(wxListCtrl* list, long row) {
  // No hand-made event here: the list raises its own selection event when the state changes.
  list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

}  // namespace dialogs_test
