#include "desktop/KeyRouter.h"

#include <wx/combobox.h>
#include <wx/intl.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include "frame/MyFrame.h"

KeyRouter::KeyRouter(MyFrame& frame, std::function<bool()> talking, std::function<void(int)> hungUp)
    : frame_(frame), talking_(std::move(talking)), hungUp_(std::move(hungUp)) {
  wxEvtHandler::AddFilter(this);
}

KeyRouter::~KeyRouter() { wxEvtHandler::RemoveFilter(this); }

int KeyRouter::FilterEvent(wxEvent& event) {
  if (event.GetEventType() != wxEVT_CHAR) return Event_Skip;
  auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
  // Only the main window's own controls; dialogs and text boxes type as usual.
  if (!window || wxGetTopLevelParent(window) != &frame_) return Event_Skip;
  if (dynamic_cast<wxTextCtrl*>(window) || dynamic_cast<wxComboBox*>(window)) return Event_Skip;
  if (window->GetParent() && dynamic_cast<wxComboBox*>(window->GetParent())) return Event_Skip;
  const auto& key = static_cast<wxKeyEvent&>(event);
  if (key.ControlDown() || key.AltDown()) return Event_Skip;  // menu accelerators
  int code = key.GetKeyCode();
  if (code >= WXK_NUMPAD0 && code <= WXK_NUMPAD9) code = '0' + (code - WXK_NUMPAD0);
  if (code == WXK_NUMPAD_MULTIPLY) code = '*';
  if (code == WXK_NUMPAD_ENTER) code = WXK_RETURN;
  return Route(code) ? Event_Processed : Event_Skip;
}

bool KeyRouter::Route(int key) {
  const bool digit = (key >= '0' && key <= '9') || key == '*' || key == '#';
  if (digit) {
    if (talking_ && talking_()) {
      iaxc_send_dtmf(static_cast<char>(key));
      frame_.SetStatusText(wxString::Format(_("DTMF %c"), static_cast<char>(key)), 0);
    } else if (frame_.extensionCombo) {
      frame_.extensionCombo->AppendText(wxString(static_cast<wxChar>(key)));
    }
    return true;
  }
  if (key == WXK_RETURN && frame_.extensionCombo && !frame_.extensionCombo->GetValue().empty()) {
    wxCommandEvent dial;
    frame_.OnDialDirect(dial);
    return true;
  }
  if (key == WXK_ESCAPE) {
    const int call = iaxc_selected_call();
    if (call < 0) return false;
    if (hungUp_) hungUp_(call);
    iaxc_dump_call();
    return true;
  }
  return false;
}
