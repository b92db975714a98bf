/*
 * Chooses the tray icon for the session, holds the toolkit's variant of it and keeps the
 * missed-call count. The count lives outside any tray object, so it can be set before one exists;
 * a registered callback announces each setting. In the toolkit's tray, Show stores the status, and
 * the popup menu is later built from that copy.
 */
#include "desktop/TrayIcon.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

#include <algorithm>

#include "desktop/SessionBus.h"
#include "rc/AppIcon.h"

#ifdef KALVANE_HAVE_APPINDICATOR
#include "desktop/IndicatorTray.h"
#endif

namespace {

int missedCalls = 0;
// A static inside a function is built on first use, so the callback can be set or asked for at any
// point of program start.
std::function<void()>& MissedChanged() {
  static std::function<void()> changed;
  return changed;
}

// The toolkit's own tray icon (an XEmbed system tray), where no
// StatusNotifierItem host is there.
class TaskBarTray : public TrayIcon, public wxTaskBarIcon {
 public:
  explicit TaskBarTray(TrayActions actions) : actions_(std::move(actions)) {
    Bind(wxEVT_TASKBAR_LEFT_UP, [this](wxTaskBarIconEvent&) { Later(actions_.showWindow); });
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { Later(actions_.showWindow); }, kShow);
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent& e) {
          // Read here because the event is gone when the queued call runs.
          const bool on = e.IsChecked();
          wxTheApp->CallAfter([this, on] { actions_.setDnd(on); });
        },
        kDnd);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { Later(actions_.quit); }, kQuit);
  }

  void Show(const TrayStatus& status) override {
    // Kept for CreatePopupMenu, which makes a fresh menu at each opening and takes the check mark
    // from here.
    status_ = status;
    const TrayLook look = LookFor(status);
    wxIcon icon = wxArtProvider::GetIcon(look.icon, wxART_OTHER, wxSize(22, 22));
    if (!icon.IsOk()) icon = AppIcon(22);  // not installed in the icon theme
    SetIcon(icon, look.text);
  }
  const char* Kind() const override { return "wxTaskBarIcon"; }

 protected:
  wxMenu* CreatePopupMenu() override {
    auto* menu = new wxMenu;  // the toolkit owns and deletes it
    menu->Append(kShow, _("Show window"));
    menu->AppendCheckItem(kDnd, _("Do Not Disturb"))->Check(status_.dnd);
    menu->AppendSeparator();
    menu->Append(kQuit, _("Quit"));
    return menu;
  }

 private:
  static constexpr int kShow = wxID_HIGHEST + 801;
  static constexpr int kDnd = wxID_HIGHEST + 802;
  static constexpr int kQuit = wxID_HIGHEST + 803;
  // Menu work happens after the menu has closed.
  static void Later(const std::function<void()>& f) {
    if (f) wxTheApp->CallAfter(f);
  }
  TrayActions actions_;
  TrayStatus status_;
};

}  // namespace

namespace desktop {

void SetMissedCalls(int count) {
  // A negative count is kept as 0. The value is stored before the callback runs, so MissedCalls
  // already gives the new one there.
  missedCalls = std::max(count, 0);
  // Called even when the count is the same as before.
  if (MissedChanged()) MissedChanged()();
}

int MissedCalls() { return missedCalls; }

void OnMissedCallsChanged(std::function<void()> changed) { MissedChanged() = std::move(changed); }

}  // namespace desktop

std::unique_ptr<TrayIcon> MakeTrayIcon(TrayActions actions) {
#ifdef KALVANE_HAVE_APPINDICATOR
  // Asked first, so that the toolkit's icon is used only where no watcher owns the name.
  if (BusNameHasOwner("org.kde.StatusNotifierWatcher"))
    return std::make_unique<IndicatorTray>(std::move(actions));
#endif
  // The actions are still whole here: the move above happens only on the path that returns.
  if (wxTaskBarIcon::IsAvailable()) return std::make_unique<TaskBarTray>(std::move(actions));
  return nullptr;
}
