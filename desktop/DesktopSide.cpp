/*
 * Turns registration replies, call updates and window events into notifications, tray status and
 * Do Not Disturb decisions. OnCallUpdates either refuses a ringing call or leaves it to the
 * notifier and the window, and the tray status is put together afresh from the registration watch,
 * the appearance tracker and the missed-call count. dnd_ is loaded in the constructor and then
 * changed through SetDnd, which keeps the saved setting, menu and tray in step.
 */
#include "desktop/DesktopSide.h"

#include <gtk/gtk.h>
#include <wx/fileconf.h>
#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/xrc/xmlres.h>

#include "app/Preferences.h"
#include "app/Settings.h"
#include "app/SharedSettings.h"
#include "app/Utf8.h"
#include "desktop/Geometry.h"

namespace {

// GTK maps a window a little after Show(). A window hidden again before
// that (closed into the tray at once) still gets the late map, and the
// toolkit then takes it for shown although nothing is on screen: every
// later Show() would do nothing, and the window could not be brought back.
// Hiding it again puts the two back in step.
void KeepHiddenAfterLateMap(wxWindow& window, wxShowEvent& event) {
  event.Skip();
  if (event.IsShown() && window.GetHandle() && !gtk_widget_get_mapped(window.GetHandle())) {
    window.Hide();
  }
}

}  // namespace

// The test given to keys_ asks for the selected call each time it runs, so it follows a change of
// selection.
DesktopSide::DesktopSide(DesktopWindow& window)
    : window_(window),
      frame_(window.Frame()),
      notifier_([this](int n) { Answer(n); }, [this](int n) { Reject(n); }),
      keys_(
          window, [this] { return calls::Appearances().Talking(iaxc_selected_call()); },
          [this](int n) { Refused(n); }) {
  ReadSettings();
  {
    dnd_ = prefs::Current().Flag(settings::DoNotDisturb);
    RestoreGeometry(frame_, Layout(), *SharedSettings());
  }
  TrayActions actions;
  actions.showWindow = [this] { ShowWindow(); };
  actions.setDnd = [this](bool on) { SetDnd(on); };
  // quitting_ is set first because Close() runs the close handlers at once, and OnClose reads it
  // to let the window go instead of hiding it.
  actions.quit = [this] {
    quitting_ = true;
    frame_.Close(true);
  };
  // Having no tray is allowed for: UpdateTray then does nothing and OnClose lets the window close.
  tray_ = MakeTrayIcon(std::move(actions));
  frame_.Bind(wxEVT_SHOW,
              [window = &frame_](wxShowEvent& e) { KeepHiddenAfterLateMap(*window, e); });
  // Also in the window's menu, for desktops without a tray.
  frame_.Bind(
      wxEVT_MENU, [this](wxCommandEvent& event) { SetDnd(event.IsChecked()); }, XRCID("DND"));
  if (wxMenuItem* item = DndMenuItem()) item->Check(dnd_);
  desktop::OnMissedCallsChanged([this] {
    // None left unseen: the call history has been opened.
    if (desktop::MissedCalls() == 0) notifier_.MissedCallsSeen();
    UpdateTray();
  });
  UpdateTray();
}

// The missed-calls callback captures this, so it is taken back before the object goes.
DesktopSide::~DesktopSide() { desktop::OnMissedCallsChanged(nullptr); }

void DesktopSide::ReadSettings() {
  const Preferences& now = prefs::Current();
  notifier_.SetEnabled(now.Flag(settings::Notifications));
  intercomInDnd_ = now.Flag(settings::IntercomInDnd);
}

// registered and failed come from the one overall state, so at most one of them is set, and
// neither is in any other state.
TrayStatus DesktopSide::Status() const {
  TrayStatus s;
  s.registered = registration_.Overall() == RegState::Registered;
  s.failed = registration_.Overall() == RegState::Failed;
  s.inCall = calls::Appearances().AnyActive();
  s.ringing = calls::Appearances().AnyRinging();
  s.dnd = dnd_;
  s.missed = desktop::MissedCalls();
  return s;
}

wxMenuItem* DesktopSide::DndMenuItem() const {
  wxMenuBar* menus = frame_.GetMenuBar();
  return menus ? menus->FindItem(XRCID("DND")) : nullptr;
}

void DesktopSide::UpdateTray() {
  if (tray_) tray_->Show(Status());
}

void DesktopSide::OnRegistration(const iaxc_ev_registration& reply) {
  const wxString news = registration_.OnReply(reply.id, reply.reply);
  if (!news.empty()) notifier_.Tell(_("Kalvane registration"), news);
  UpdateTray();
}

bool DesktopSide::OnCallUpdates(const std::vector<calls::CallUpdate>& updates) {
  bool handled = false;
  for (const calls::CallUpdate& update : updates) {
    const calls::TrackedCall& call = update.call;
    const wxString name = utf8::OneLine(utf8::Decode(call.remoteName));
    const wxString number = utf8::OneLine(utf8::Decode(call.remote));
    switch (update.kind) {
      case calls::CallUpdate::kRinging:
        // Under Do Not Disturb an ordinary call is refused whatever the intercom setting. An
        // intercom call gets through only when intercomInDnd_ is set; it then matches neither
        // branch, so it brings no notification and leaves handled as it was.
        if (dnd_ && (!call.intercom || !intercomInDnd_)) {
          // Noted as a local end before the engine is told, so the note is in place when the end
          // of the call is reported.
          Refused(call.callNo);
          iaxc_reject_call_number(call.callNo, 1);
          window_.ShowStatusText(wxString::Format(_("Do Not Disturb: call from %s refused"),
                                                  Notifier::Caller(name, number)));
          handled = true;  // no ringing, no raised window
        } else if (!call.intercom) {
          // An intercom call opens by itself or is refused: nothing to offer.
          notifier_.IncomingCall(call.callNo, name, number);
        }
        break;
      case calls::CallUpdate::kAnswered:
        notifier_.CallSettled(call.callNo);
        break;
      case calls::CallUpdate::kEnded:
        notifier_.CallSettled(call.callNo);
        if (call.Missed()) notifier_.MissedCall(name, number);
        break;
    }
  }
  UpdateTray();
  return handled;
}

wxString DesktopSide::Layout() const { return window_.LayoutName(); }

bool DesktopSide::OnClose(wxCloseEvent& event) {
  {
    // Saved on every close, whether the window then quits or goes into the tray, and before it is
    // hidden.
    const auto config = OpenSettings();
    SaveGeometry(frame_, Layout(), *config);
  }
  if (!tray_ || quitting_ || !event.CanVeto()) return false;
  event.Veto();
  frame_.Hide();
  if (!prefs::Current().Flag(settings::TrayHintShown)) {
    // Saved before the hint is shown, so the flag is already set while the message box waits for
    // its answer.
    prefs::SaveOne(settings::TrayHintShown, true);
    const wxString hint =
        _("Kalvane keeps running in the tray and still takes calls. Its tray menu shows the "
          "window again or quits.");
    if (notifier_.Enabled())
      notifier_.Tell(_("Kalvane is still running"), hint);
    else
      wxMessageBox(hint, _("Kalvane is still running"), wxOK | wxICON_INFORMATION);
  }
  return true;
}

void DesktopSide::SetDnd(bool on) {
  dnd_ = on;
  prefs::SaveOne(settings::DoNotDisturb, on);
  // The change may come from the tray menu, so the window's own menu item is set to match.
  if (wxMenuItem* item = DndMenuItem()) item->Check(on);
  window_.ShowStatusText(on ? _("Do Not Disturb is on") : _("Do Not Disturb is off"));
  UpdateTray();
}

void DesktopSide::ShowWindow() { window_.ComeToFront(); }

void DesktopSide::Answer(int callNo) {
  ShowWindow();
  window_.AnswerCall(callNo);
}

void DesktopSide::Refused(int callNo) { calls::NoteLocalEnd(callNo); }

void DesktopSide::Reject(int callNo) {
  Refused(callNo);
  iaxc_reject_call_number(callNo, 0);
}
