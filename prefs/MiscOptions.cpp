#include "prefs/MiscOptions.h"

#include <wx/checkbox.h>
#include <wx/fileconf.h>

#include "app/theApp.h"
#include "desktop/DesktopSide.h"
#include "frame/MyFrame.h"
#include "link/Links.h"

namespace {

const struct {
  const char* box;
  const char* key;
  long byDefault;
} kOptions[] = {{"Notifications", "/Prefs/Notifications", 1},
                {"IntercomInDnd", "/Prefs/IntercomInDnd", 0},
                {"AskBeforeLinks", "/Prefs/AskBeforeLinks", 1}};

wxCheckBox* Box(wxWindow& dialog, const char* name) {
  return dynamic_cast<wxCheckBox*>(dialog.FindWindow(name));
}

}  // namespace

void LoadMiscOptions(wxWindow& dialog, wxFileConfig& config) {
  for (const auto& option : kOptions)
    if (wxCheckBox* box = Box(dialog, option.box))
      box->SetValue(config.Read(option.key, option.byDefault) != 0);
}

void SaveMiscOptions(wxWindow& dialog, wxFileConfig& config) {
  for (const auto& option : kOptions)
    if (wxCheckBox* box = Box(dialog, option.box))
      config.Write(option.key, box->GetValue() ? 1L : 0L);
}

void ApplyMiscOptions(wxWindow& dialog) {
  if (wxCheckBox* box = Box(dialog, "AskBeforeLinks")) links::SetAskBeforeDialling(box->GetValue());
  MyFrame* frame = wxGetApp().frame;
  if (!frame || !frame->desktop) return;
  if (wxCheckBox* box = Box(dialog, "Notifications"))
    frame->desktop->Notifications().SetEnabled(box->GetValue());
  if (wxCheckBox* box = Box(dialog, "IntercomInDnd"))
    frame->desktop->SetIntercomInDnd(box->GetValue());
}
