/*
 * Passes each request on to the main window if TheMainWindow() returns one and drops it otherwise,
 * so callers need no check of their own.
 */
#include "calls/MainWindow.h"

#include "app/MainWindow.h"

namespace calls::main_window {

void ComeToFront() {
  if (MainWindow* window = TheMainWindow()) window->ComeToFront();
}

void PhoneBookChanged() {
  if (MainWindow* window = TheMainWindow()) window->ShowDirectoryControls();
}

void Tell(const wxString& title, const wxString& text) {
  if (MainWindow* window = TheMainWindow()) window->Tell(title, text);
}

void UseSpeaker() {
  if (MainWindow* window = TheMainWindow()) window->UseSpeaker();
}

}  // namespace calls::main_window
