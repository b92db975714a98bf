// The tray / status icon: registered, not registered, in a call, missed
// calls and Do Not Disturb at a glance, with a menu to show the window,
// switch Do Not Disturb and quit.
#pragma once

#include <wx/string.h>

#include <functional>
#include <memory>

namespace desktop {

// Shows `count` missed calls on the tray icon; 0 clears the mark. Callable
// at any time on the GUI thread, also while there is no tray: the count is
// kept and shown once one appears.
void SetMissedCalls(int count);
int MissedCalls();

}  // namespace desktop

struct TrayStatus {
  bool registered = false;
  bool failed = false;  // a registration failed and none holds
  bool inCall = false;
  bool ringing = false;
  bool dnd = false;
  int missed = 0;
};

// What the icon shows for a status: a themed icon name, a one-line text (the
// title and tooltip) and whether it asks for attention.
struct TrayLook {
  wxString icon;
  wxString text;
  bool attention = false;
};
TrayLook LookFor(const TrayStatus& status);

struct TrayActions {
  std::function<void()> showWindow;
  std::function<void(bool on)> setDnd;
  std::function<void()> quit;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual void Show(const TrayStatus& status) = 0;
  // "StatusNotifierItem" or "wxTaskBarIcon".
  virtual const char* Kind() const = 0;
};

// The StatusNotifierItem when a watcher serves the session, else the
// toolkit's tray icon when the desktop has a tray; null when neither.
std::unique_ptr<TrayIcon> MakeTrayIcon(TrayActions actions);

namespace desktop {
// The desktop side learns of a changed missed-call count through this.
void OnMissedCallsChanged(std::function<void()> changed);
}  // namespace desktop
