// The handlers of the main window's controls and menu commands.
#include "frame/MyFrame.h"
#include "frame/PushToTalk.h"

PttState& Ptt() {
  static PttState state;
  return state;
}

void MyFrame::ShowDirectoryControls() {}
void MyFrame::OnNotify() {}
bool MyFrame::GetPTTState() { return false; }
void MyFrame::CheckPTT() {}
void MyFrame::SetPTT(bool) {}

void MyFrame::OnPTTChange(wxCommandEvent&) {}
void MyFrame::OnSilenceChange(wxCommandEvent&) {}
void MyFrame::OnAccounts(wxCommandEvent&) {}
void MyFrame::OnPrefs(wxCommandEvent&) {}
void MyFrame::OnDevices(wxCommandEvent&) {}
void MyFrame::OnDirectory(wxCommandEvent&) {}
void MyFrame::OnExit(wxCommandEvent&) { Close(true); }
void MyFrame::OnAbout(wxCommandEvent&) {}
void MyFrame::OnHelp(wxCommandEvent&) {}

void MyFrame::OnSize(wxSizeEvent& event) { event.Skip(); }
void MyFrame::OnClose(wxCloseEvent& event) { event.Skip(); }
void MyFrame::OnOneTouch(wxCommandEvent&) {}
void MyFrame::OnKeyPad(wxCommandEvent&) {}
void MyFrame::OnDialDirect(wxCommandEvent&) {}
void MyFrame::OnTransfer(wxCommandEvent&) {}
void MyFrame::OnHoldKey(wxCommandEvent&) {}
void MyFrame::OnSpeakerKey(wxCommandEvent&) {}
void MyFrame::OnHangup(wxCommandEvent&) {}
void MyFrame::OnAccountChoice(wxCommandEvent&) {}
void MyFrame::OnOutputSlider(wxScrollEvent&) {}
void MyFrame::OnInputSlider(wxScrollEvent&) {}
