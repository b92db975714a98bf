// Keys typed anywhere in the main window: digits, '*' and '#' go to the
// Extension box, or as DTMF into the call being talked on (also when typed
// in the box); Enter dials the Extension box, or answers a call ringing in
// when nothing is typed; Escape hangs up the selected call wherever the
// focus is.
#pragma once

#include <wx/eventfilter.h>
#include <wx/string.h>

#include <functional>

class wxComboBox;
class wxWindow;

// What the keys need of the main window.
class KeyedWindow {
 public:
  virtual ~KeyedWindow() = default;
  // The window whose controls' keys are routed.
  virtual wxWindow* AsWindow() = 0;
  // The layout's Extension box; null when the layout has none.
  virtual wxComboBox* ExtensionBox() = 0;
  // A call rings in that Enter would answer.
  virtual bool CallRingingIn() const = 0;
  // Dials what the Extension box holds, or answers the call ringing in.
  virtual void DialExtension() = 0;
  // A message in status field 0.
  virtual void ShowStatusText(const wxString& text) = 0;
};

class KeyRouter : public wxEventFilter {
 public:
  // `talking`: whether the selected call is answered, so digits are DTMF.
  KeyRouter(KeyedWindow& window, std::function<bool()> talking, std::function<void(int)> hungUp);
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

  KeyedWindow& window_;
  std::function<bool()> talking_;
  std::function<void(int)> hungUp_;
};
