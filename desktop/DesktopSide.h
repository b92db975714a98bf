// The main window's desktop side: notifications for calls and registration
// trouble, the tray icon and its menu, Do Not Disturb, and closing into the
// tray.
#pragma once

#include <wx/event.h>

#include <memory>
#include <vector>

#include "calls/Appearances.h"
#include "desktop/DesktopWindow.h"
#include "desktop/KeyRouter.h"
#include "desktop/Notifier.h"
#include "desktop/RegistrationWatch.h"
#include "desktop/TrayIcon.h"
#include "iaxc.h"

class wxFrame;
class wxMenuItem;

class DesktopSide {
 public:
  explicit DesktopSide(DesktopWindow& window);
  ~DesktopSide();
  DesktopSide(const DesktopSide&) = delete;
  DesktopSide& operator=(const DesktopSide&) = delete;

  // Registration replies, before the window sees them.
  void OnRegistration(const iaxc_ev_registration& reply);
  // What the appearance tracker made of a call-state event, before the
  // window sees it; true when it is dealt with here (a call refused by Do
  // Not Disturb).
  bool OnCallUpdates(const std::vector<calls::CallUpdate>& updates);
  // True when the window went into the tray instead of closing.
  bool OnClose(wxCloseEvent& event);

  void SetDnd(bool on);
  bool Dnd() const { return dnd_; }
  // Whether intercom calls still open under Do Not Disturb (Preferences).
  void SetIntercomInDnd(bool on) { intercomInDnd_ = on; }
  // The user hung up or refused this ringing call himself.
  void Refused(int callNo);
  // A notification's Answer: the window comes up and the call is answered
  // if it still rings.
  void Answer(int callNo);
  // Reads the notification and intercom settings again (after Preferences).
  void ReadSettings();

  TrayIcon* Tray() const { return tray_.get(); }
  TrayStatus Status() const;
  Notifier& Notifications() { return notifier_; }

 private:
  void UpdateTray();
  wxMenuItem* DndMenuItem() const;
  wxString Layout() const;
  void ShowWindow();
  void Reject(int callNo);

  DesktopWindow& window_;
  wxFrame& frame_;
  RegistrationWatch registration_;
  Notifier notifier_;
  std::unique_ptr<TrayIcon> tray_;
  KeyRouter keys_;
  bool dnd_ = false;
  bool intercomInDnd_ = false;  // intercom calls still open under Do Not Disturb
  bool quitting_ = false;
};
