#include "desktop/KeyRouter.h"

#include <wx/combobox.h>
#include <wx/intl.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include "iaxc.h"

KeyRouter::KeyRouter(KeyedWindow& window, std::function<bool()> talking,
                     std::function<void(int)> hungUp)
    : window_(window), talking_(std::move(talking)), hungUp_(std::move(hungUp)) {
  wxEvtHandler::AddFilter(this);
}

KeyRouter::~KeyRouter() { wxEvtHandler::RemoveFilter(this); }

int KeyRouter::FilterEvent(wxEvent& event) {
  if (event.GetEventType() != wxEVT_CHAR) return Event_Skip;
  auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
  // Only the main window's own controls; dialogs and text boxes type as usual.
  if (!window || wxGetTopLevelParent(window) != window_.AsWindow()) return Event_Skip;
  const bool textBox = dynamic_cast<wxTextCtrl*>(window) || dynamic_cast<wxComboBox*>(window) ||
                       (window->GetParent() && dynamic_cast<wxComboBox*>(window->GetParent()));
  const auto& key = static_cast<wxKeyEvent&>(event);
  if (key.ControlDown() || key.AltDown()) return Event_Skip;  // menu accelerators
  int code = key.GetKeyCode();
  if (code >= WXK_NUMPAD0 && code <= WXK_NUMPAD9) code = '0' + (code - WXK_NUMPAD0);
  if (code == WXK_NUMPAD_MULTIPLY) code = '*';
  if (code == WXK_NUMPAD_ENTER) code = WXK_RETURN;
  if (textBox) {
    // A text box types as usual, but in a call digits are tones (not left
    // in the box for the next Enter) and Escape hangs up there too.
    if (code == WXK_ESCAPE) return HangUp() ? Event_Processed : Event_Skip;
    if (IsDtmfKey(code) && talking_ && talking_()) {
      SendDtmf(code);
      return Event_Processed;
    }
    return Event_Skip;
  }
  return Route(code) ? Event_Processed : Event_Skip;
}

bool KeyRouter::IsDtmfKey(int key) {
  return (key >= '0' && key <= '9') || key == '*' || key == '#';
}

void KeyRouter::SendDtmf(int key) {
  iaxc_send_dtmf(static_cast<char>(key));
  window_.ShowStatusText(wxString::Format(_("DTMF %c"), static_cast<char>(key)));
}

bool KeyRouter::HangUp() {
  const int call = iaxc_selected_call();
  if (call < 0) return false;
  if (hungUp_) hungUp_(call);
  iaxc_dump_call();
  return true;
}

bool KeyRouter::Route(int key) {
  if (IsDtmfKey(key)) {
    if (talking_ && talking_()) {
      SendDtmf(key);
    } else if (wxComboBox* box = window_.ExtensionBox()) {
      box->AppendText(wxString(static_cast<wxChar>(key)));
    }
    return true;
  }
  // Enter dials what the box holds or, with nothing typed, answers a call
  // ringing in.
  wxComboBox* box = window_.ExtensionBox();
  if (key == WXK_RETURN && box && (!box->GetValue().empty() || window_.CallRingingIn())) {
    window_.DialExtension();
    return true;
  }
  if (key == WXK_ESCAPE) return HangUp();
  return false;
}
