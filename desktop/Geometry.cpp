#include "desktop/Geometry.h"

#include <wx/display.h>
#include <wx/fileconf.h>
#include <wx/toplevel.h>

#include <algorithm>

namespace {

wxString SizeKey(const wxString& layout, const char* what) {
  // A layout name from the settings file must not reach into other groups.
  wxString name = layout;
  name.Replace("/", "_");
  return "/Window/" + (name.empty() ? wxString("default") : name) + "/" + what;
}

}  // namespace

void SaveGeometry(const wxTopLevelWindow& window, const wxString& layout, wxFileConfig& config) {
  config.Write("/Window/Maximized", window.IsMaximized() ? 1L : 0L);
  if (window.IsMaximized() || window.IsIconized()) return;  // keep the normal geometry
  const wxRect r = window.GetRect();
  config.Write("/Window/X", static_cast<long>(r.x));
  config.Write("/Window/Y", static_cast<long>(r.y));
  config.Write(SizeKey(layout, "Width"), static_cast<long>(r.width));
  config.Write(SizeKey(layout, "Height"), static_cast<long>(r.height));
  config.Flush();
}

void RestoreGeometry(wxTopLevelWindow& window, const wxString& layout, wxFileConfig& config) {
  long x = 0, y = 0, w = 0, h = 0;
  const wxSize min = window.GetMinSize();
  if (config.Read(SizeKey(layout, "Width"), &w) && config.Read(SizeKey(layout, "Height"), &h) &&
      w > 0 && h > 0 && w < 20000 && h < 20000) {
    window.SetSize(wxSize(std::max<int>(w, min.x), std::max<int>(h, min.y)));
  }
  if (config.Read("/Window/X", &x) && config.Read("/Window/Y", &y) && std::abs(x) < 100000 &&
      std::abs(y) < 100000) {
    // Only where some of the title bar lands on a connected screen.
    const wxPoint corner(static_cast<int>(x) + 20, static_cast<int>(y) + 10);
    if (wxDisplay::GetFromPoint(corner) != wxNOT_FOUND)
      window.Move(static_cast<int>(x), static_cast<int>(y));
  }
  if (config.Read("/Window/Maximized", 0L) != 0) window.Maximize();
}
