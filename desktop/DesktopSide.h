// The main window's desktop side: notifications for calls and registration
// trouble, the tray icon and its menu, Do Not Disturb, and closing into the
// tray.
#pragma once

#include <wx/event.h>

#include <memory>

#include "desktop/CallWatch.h"
#include "desktop/KeyRouter.h"
#include "desktop/Notifier.h"
#include "desktop/RegistrationWatch.h"
#include "desktop/TrayIcon.h"
#include "iaxc.h"

class MyFrame;

class DesktopSide {
 public:
  explicit DesktopSide(MyFrame& frame);
  ~DesktopSide();
  DesktopSide(const DesktopSide&) = delete;
  DesktopSide& operator=(const DesktopSide&) = delete;

  // Sees every engine event before the window does; true when the event is
  // dealt with here (a call refused by Do Not Disturb).
  bool OnEngineEvent(const iaxc_event& e);
  // True when the window went into the tray instead of closing.
  bool OnClose(wxCloseEvent& event);

  void SetDnd(bool on);
  bool Dnd() const { return dnd_; }
  // The user hung up or refused this ringing call himself.
  void Refused(int callNo);
  // Reads the notification setting again (after Preferences).
  void ReadSettings();

  TrayIcon* Tray() const { return tray_.get(); }
  TrayStatus Status() const;
  Notifier& Notifications() { return notifier_; }

 private:
  void UpdateTray();
  wxString Layout() const;
  void ShowWindow();
  void Answer(int callNo);
  void Reject(int callNo);

  MyFrame& frame_;
  CallWatch watch_;
  RegistrationWatch registration_;
  Notifier notifier_;
  std::unique_ptr<TrayIcon> tray_;
  KeyRouter keys_;
  bool dnd_ = false;
  bool quitting_ = false;
};
