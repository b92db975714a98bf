#include "desktop/Geometry.h"

#include <gtk/gtk.h>
#include <wx/display.h>
#include <wx/fileconf.h>
#include <wx/sizer.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <memory>

namespace {

wxString SizeKey(const wxString& layout, const char* what) {
  // A layout name from the settings file must not reach into other groups.
  wxString name = layout;
  name.Replace("/", "_");
  return "/Window/" + (name.empty() ? wxString("default") : name) + "/" + what;
}

// The frame moved, if need be, so that all of it is on the screen that
// holds most of its title bar; nothing when no screen does.
bool KeepOnScreen(wxRect& frame) {
  const int display = wxDisplay::GetFromPoint(frame.GetTopLeft() + wxPoint(20, 10));
  if (display == wxNOT_FOUND) return false;
  const wxRect area = wxDisplay(static_cast<unsigned>(display)).GetClientArea();
  frame.x = std::max(area.x, std::min(frame.x, area.GetRight() + 1 - frame.width));
  frame.y = std::max(area.y, std::min(frame.y, area.GetBottom() + 1 - frame.height));
  return true;
}

// Enlarges the window until its layout fits: a size saved where the window
// manager drew other decorations (or none) may leave too little inside.
// Returns how much taller and wider it asked for.
wxSize FitContents(wxTopLevelWindow& window) {
  wxSizer* sizer = window.GetSizer();
  if (!sizer) return wxSize();
  const wxSize need = sizer->CalcMin();
  const wxSize have = window.GetClientSize();
  const wxSize more(std::max(0, need.x - have.x), std::max(0, need.y - have.y));
  if (more != wxSize()) window.SetClientSize(have + more);
  return more;
}

// The whole frame, as the window manager drew it and at the size just
// asked for, brought onto the screen.
void BringOnScreen(wxTopLevelWindow& window, const wxSize& more) {
  GdkWindow* gdk = window.GetHandle() ? gtk_widget_get_window(window.GetHandle()) : nullptr;
  if (!gdk) return;
  GdkRectangle drawn;
  gdk_window_get_frame_extents(gdk, &drawn);
  wxRect frame(wxPoint(drawn.x, drawn.y), wxSize(drawn.width, drawn.height) + more);
  const wxPoint was = frame.GetTopLeft();
  if (KeepOnScreen(frame) && frame.GetTopLeft() != was)
    gtk_window_move(GTK_WINDOW(window.GetHandle()), frame.x, frame.y);
}

// Puts the window in its place once it is on screen. A position given
// before the window is mapped is not kept by every window manager (openbox
// puts it at 0,0), so it is given again when the window appears. The size
// is checked once the window manager's answers have settled: until then the
// toolkit's idea of the size is stale and the decorations unknown. Owned by
// the window's size handler, so it goes with the window.
class Placement : public wxTimer {
 public:
  static void Watch(wxTopLevelWindow& window, const wxPoint& where, bool move) {
    GtkWidget* widget = window.GetHandle();
    if (!widget) return;
    auto placement = std::make_shared<Placement>(window, where, move);
    window.Bind(wxEVT_SIZE, [placement](wxSizeEvent& event) {
      event.Skip();
      placement->OnSize();
    });
    if (gtk_widget_get_mapped(widget))
      placement->OnMapped(widget);
    else
      g_signal_connect(widget, "map-event", G_CALLBACK(Mapped), placement.get());
  }
  Placement(wxTopLevelWindow& window, const wxPoint& where, bool move)
      : window_(window), where_(where), move_(move) {}

 private:
  static gboolean Mapped(GtkWidget* widget, GdkEvent*, gpointer self) {
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(Mapped), self);
    static_cast<Placement*>(self)->OnMapped(widget);
    return FALSE;
  }
  void OnMapped(GtkWidget* widget) {
    // Through GTK: the toolkit's Move() would also set the size it knew
    // before the decorations, which is theirs too short.
    if (move_) gtk_window_move(GTK_WINDOW(widget), where_.x, where_.y);
    // The size the window manager gives is awaited; a window it leaves as
    // it was gets no size event, and is checked after a while all the same.
    StartOnce(kUnansweredMs);
  }
  // The window manager's answers keep coming: wait for the last one.
  void OnSize() {
    if (IsRunning()) StartOnce(kSettleMs);
  }
  void Notify() override { BringOnScreen(window_, FitContents(window_)); }

  static constexpr int kSettleMs = 150;
  static constexpr int kUnansweredMs = 1000;
  wxTopLevelWindow& window_;
  wxPoint where_;
  bool move_;
};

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

void RestoreGeometry(wxTopLevelWindow& window, const wxString& layout, const wxFileConfig& config) {
  long x = 0, y = 0, w = 0, h = 0;
  const wxSize min = window.GetMinSize();
  if (config.Read(SizeKey(layout, "Width"), &w) && config.Read(SizeKey(layout, "Height"), &h) &&
      w > 0 && h > 0 && w < 20000 && h < 20000) {
    window.SetSize(wxSize(std::max<int>(w, min.x), std::max<int>(h, min.y)));
  }
  wxPoint where;
  bool move = false;
  if (config.Read("/Window/X", &x) && config.Read("/Window/Y", &y) && std::abs(x) < 100000 &&
      std::abs(y) < 100000) {
    where = wxPoint(static_cast<int>(x), static_cast<int>(y));
    // Only where some of the title bar lands on a connected screen.
    move = wxDisplay::GetFromPoint(where + wxPoint(20, 10)) != wxNOT_FOUND;
    if (move) window.Move(where);
  }
  Placement::Watch(window, where, move);
  if (config.Read("/Window/Maximized", 0L) != 0) window.Maximize();
}
