// What the main window offers its desktop side (tray, notifications, Do Not
// Disturb, closing into the tray) and its keys, without the window's class.
#pragma once

#include <wx/string.h>

#include "desktop/KeyRouter.h"

class wxFrame;

// What the desktop side needs of the main window, besides its keys.
class DesktopWindow : public KeyedWindow {
 public:
  // The window itself: shown, hidden, closed, its place and its menus.
  virtual wxFrame& Frame() = 0;
  // The name of the current panel layout; empty before one is built.
  virtual wxString LayoutName() const = 0;
  // Shown, out of the tray or the task bar, and raised.
  virtual void ComeToFront() = 0;
  // Answers the call if it still rings.
  virtual void AnswerCall(int callNo) = 0;
};
