#include "calls/MainWindow.h"

#include "app/theApp.h"
#include "desktop/DesktopSide.h"
#include "frame/MyFrame.h"

namespace calls::main_window {

void ComeToFront() {
  if (MyFrame* frame = wxGetApp().frame) frame->ComeToFront();
}

void PhoneBookChanged() {
  if (MyFrame* frame = wxGetApp().frame) frame->ShowDirectoryControls();
}

void Tell(const wxString& title, const wxString& text) {
  MyFrame* frame = wxGetApp().frame;
  if (!frame) return;
  frame->SetStatusText(text, 0);
  if (frame->desktop) frame->desktop->Notifications().Tell(title, text);
}

void UseSpeaker() {
  if (MyFrame* frame = wxGetApp().frame) frame->speakerMode = true;
}

}  // namespace calls::main_window
