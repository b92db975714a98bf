/*
 * Moves the local port between the settings and the dialog, doing nothing when the field is
 * absent.
 */
#include "prefs/LocalPortOption.h"

#include <wx/fileconf.h>
#include <wx/intl.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "app/LocalPort.h"
#include "iaxc.h"

namespace {

wxSpinCtrl* Field(wxWindow& dialog) {
  return dynamic_cast<wxSpinCtrl*>(dialog.FindWindow("LocalPort"));
}

}  // namespace

void LoadLocalPortOption(wxWindow& dialog, const wxFileConfig& config) {
  wxSpinCtrl* field = Field(dialog);
  if (!field) return;
  const LocalPortSetting setting = ReadLocalPort(config);
  field->SetValue(static_cast<int>(setting.port));
  auto* inUse = dynamic_cast<wxStaticText*>(dialog.FindWindow("LocalPortInUse"));
  const int used = iaxc_local_udp_port();
  // Shown when a fixed port was wanted (not 0) and the engine reports a different one: 4569 set
  // and 4570 used gives "in use: 4570 (4569 is taken)".
  if (inUse && setting.port != 0 && used != 0 && used != setting.port) {
    inUse->SetLabel(wxString::Format(_(" in use: %d (%ld is taken)"), used, setting.port));
  }
}

void SaveLocalPortOption(wxWindow& dialog, wxFileConfig& config) {
  if (wxSpinCtrl* field = Field(dialog))
    config.Write("/Prefs/LocalPort", static_cast<long>(field->GetValue()));
}
