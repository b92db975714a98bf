// Keys typed anywhere in the main window, outside its text boxes: digits,
// '*' and '#' go to the Extension box, or as DTMF into the call being
// talked on; Enter dials the Extension box; Escape hangs up the selected
// call.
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

  MyFrame& frame_;
  std::function<bool()> talking_;
  std::function<void(int)> hungUp_;
};
