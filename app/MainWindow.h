// What the program's parts ask of the main window, without its class: the
// dialogs, dialling, links, the call helpers and the call history reach the
// window through here, so that only the application object, which builds
// the window, includes frame/MyFrame.h.
#pragma once

#include <wx/string.h>

class wxWindow;

class MainWindow {
 public:
  virtual ~MainWindow() = default;
  // The window itself, as a dialog's parent.
  virtual wxWindow* AsWindow() = 0;
  // The accounts or the Phone Book changed: the account choice and the
  // Extension box's names follow.
  virtual void ShowDirectoryControls() = 0;
  // Shown, out of the tray or the task bar, and raised.
  virtual void ComeToFront() = 0;
  // The speaker key is down: the engine is on the speaker pair.
  virtual bool InSpeakerMode() const = 0;
  // Status field 0 at rest (Do Not Disturb, missed calls).
  virtual void ShowRestingStatus() = 0;
  // A message in status field 0 (cleared after a while).
  virtual void ShowStatusText(const wxString& text) = 0;
  // The same, and as a notification when notifications are on.
  virtual void Tell(const wxString& title, const wxString& text) = 0;
  // The call now being answered talks on the speaker.
  virtual void UseSpeaker() = 0;
};

// The main window while it exists; null before it is built and once it is
// gone (the application object sets it).
MainWindow* TheMainWindow();
void SetMainWindow(MainWindow* window);
