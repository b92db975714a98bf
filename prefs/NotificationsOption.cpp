/*
 * Carries the notifications box to and from the settings, and separately to the running window.
 */
#include "prefs/NotificationsOption.h"

#include <wx/checkbox.h>
#include <wx/fileconf.h>

#include "app/theApp.h"
#include "desktop/DesktopSide.h"
#include "frame/MyFrame.h"

namespace {

constexpr const char* kKey = "/Prefs/Notifications";

wxCheckBox* Box(wxWindow& dialog) {
  return dynamic_cast<wxCheckBox*>(dialog.FindWindow("Notifications"));
}

}  // namespace

void LoadNotificationsOption(wxWindow& dialog, wxFileConfig& config) {
  // A missing entry reads as 1, so notifications are on until turned off.
  if (wxCheckBox* box = Box(dialog)) box->SetValue(config.Read(kKey, 1L) != 0);
}

void SaveNotificationsOption(wxWindow& dialog, wxFileConfig& config) {
  if (wxCheckBox* box = Box(dialog)) config.Write(kKey, box->GetValue() ? 1L : 0L);
}

void ApplyNotificationsOption(wxWindow& dialog) {
  wxCheckBox* box = Box(dialog);
  MyFrame* frame = wxGetApp().frame;
  // The frame and its desktop side are both tested, since either pointer may be null.
  if (box && frame && frame->desktop) frame->desktop->Notifications().SetEnabled(box->GetValue());
}
