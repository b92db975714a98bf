// Keys typed anywhere in the main window: digits, '*' and '#' go to the
// Extension box, or as DTMF into the call being talked on (also when typed
// in the box); Enter dials the Extension box, or answers a call ringing in
// when nothing is typed; Escape hangs up the selected call wherever the
// focus is.
#pragma once

#include <wx/eventfilter.h>

#include <functional>

class MyFrame;

class KeyRouter : public wxEventFilter {
 public:
  // `talking`: whether the selected call is answered, so digits are DTMF.
  KeyRouter(MyFrame& frame, std::function<bool()> talking, std::function<void(int)> hungUp);
  ~KeyRouter() override;
  KeyRouter(const KeyRouter&) = delete;
  KeyRouter& operator=(const KeyRouter&) = delete;

  int FilterEvent(wxEvent& event) override;

 private:
  bool Route(int key);
  static bool IsDtmfKey(int key);
  void SendDtmf(int key);
  // Hangs up the selected call; false when none is selected.
  bool HangUp();

  MyFrame& frame_;
  std::function<bool()> talking_;
  std::function<void(int)> hungUp_;
};
