// The main window's side of the engine event bridge.
#include <wx/statusbr.h>

#include <cstring>

#include "accounts/AccountSecurity.h"
#include "app/Bridge.h"
#include "app/EngineNotices.h"
#include "app/Meter.h"
#include "app/PreferenceTable.h"
#include "app/Preferences.h"
#include "app/Utf8.h"
#include "audio/DeviceChanges.h"
#include "audio/DevicesDialog.h"
#include "calls/Appearances.h"
#include "calls/CallCommands.h"
#include "calls/CallEnd.h"
#include "calls/CallList.h"
#include "calls/EncryptionNotice.h"
#include "calls/StatusNotice.h"
#include "desktop/DesktopSide.h"
#include "frame/MyFrame.h"
#include "history/CallLog.h"
#include "recording/CallRecording.h"

namespace {

// Last values written to the meters, shared by all layouts.
int lastInputGaugeValue = 0;
int lastOutputGaugeValue = 0;

void UpdateMeter(wxGauge* gauge, float level, int& last) {
  const int value = MeterValue(level);
  if (gauge && value != last) {
    gauge->SetValue(value);
    last = value;
  }
}

}  // namespace

void MyFrame::HandleEvent(wxCommandEvent& event) {
  auto* engineEvent = dynamic_cast<EngineEvent*>(&event);
  if (!engineEvent) return;
  EventCopy record = engineEvent->TakeRecord();
  if (record) HandleIAXEvent(record.get());
  KeepTimer();  // the event may have put a message in the status bar
}  // the copy is freed here, whatever its type

int MyFrame::HandleIAXEvent(iaxc_event* e) {
  if (e->type == IAXC_EVENT_TEXT && e->ev.text.callNo >= 0) {
    // Why a call ends comes as text before its appearance is reported free.
    calls::Appearances().NoteText(
        e->ev.text.callNo,
        std::string(e->ev.text.message, strnlen(e->ev.text.message, IAXC_EVENT_BUFSIZ)));
  }
  if (e->type == IAXC_EVENT_STATE) {
    // One tracker of the appearances serves the history and the desktop
    // side; the history sees every call, also one the desktop side refuses.
    // Which registration a new incoming call came through is asked once.
    const int registration =
        calls::ShowsNewIncomingCall(e->ev.call) ? iaxc_call_registration(e->ev.call.callNo) : -1;
    std::vector<calls::CallUpdate> updates = calls::TrackState(e->ev.call, registration);
    calls::NoteState(e->ev.call);
    for (calls::CallUpdate& update : updates)
      if (update.kind == calls::CallUpdate::kEnded) DescribeEnded(update.call);
    recording::OnState(e->ev.call.callNo, updates);
    history::OnCallUpdates(updates);
    if (desktop && desktop->OnCallUpdates(updates)) return 1;
  }
  switch (e->type) {
    case IAXC_EVENT_LEVELS:
      return HandleLevelEvent(e->ev.levels.input, e->ev.levels.output);
    case IAXC_EVENT_TEXT:
      return HandleStatusEvent(e->ev.text.message);
    case IAXC_EVENT_REGISTRATION:
      // The engine's own notice has reached the status bar; the account's
      // row says it from now on.
      if (desktop) desktop->OnRegistration(e->ev.reg);
      NoteRegistrationEvent(e->ev.reg);
      TellRegistrationListener(e->ev.reg);
      registration_.OnReply(RegisteredAccountName(e->ev.reg.id), e->ev.reg.reply);
      ShowRegistration();
      return 0;
    case IAXC_EVENT_STATE: {
      const iaxc_ev_call_state state = e->ev.call;
      const int handled = calls ? calls->HandleStateEvent(state) : 0;
      UpdateCallButtons();
      calls::UpdateCallButtons();
      const wxString notice = calls::EncryptionNotice(state);
      if (!notice.empty() && GetStatusBar()) SetStatusText(notice, 0);
      return handled;
    }
    case IAXC_EVENT_AUDIO_DEVICES:
      AudioDevicesChanged();
      return 1;
    case IAXC_EVENT_NETSTAT:
      return HandleNetstatEvent(e->ev.netstats);
    default:
      return 0;
  }
}

void MyFrame::DescribeEnded(calls::TrackedCall& call) {
  const calls::CallEnd end = calls::DescribeEnd(call, AllowedFormats());
  call.result = calls::OutcomeName(end.outcome);
  call.reason = calls::EndText(end);
  // A refused or failed call of ours says why in its row, until the
  // appearance is used again.
  if (!call.outgoing || !calls || call.reason.empty()) return;
  calls->NoteFailure(call.callNo, wxGetTranslation(call.result), wxString::FromUTF8(call.reason),
                     end.tone);
  if (GetStatusBar()) SetStatusText(wxString::FromUTF8(call.reason), 0);
}

int MyFrame::HandleStatusEvent(char* message) {
  // The engine terminates its text; never read past the field regardless.
  const size_t length = strnlen(message, IAXC_EVENT_BUFSIZ);
  const wxString shown = calls::StatusNotice(utf8::FromServer(message, length));
  if (!shown.empty() && GetStatusBar()) SetStatusText(TranslateEngineNotice(shown), 0);
  return 1;
}

int MyFrame::HandleNetstatEvent(const iaxc_ev_netstats& stats) {
  if (!calls || !calls->ShowQuality(stats)) return 0;
  const CallQuality& q = calls->QualityOf(stats.callNo);
  if (GetStatusBar())
    SetStatusText(wxString::Format(_("Call %d sounds poor: %s"), stats.callNo + 1, FiguresText(q)),
                  0);
  return 1;
}

int MyFrame::HandleLevelEvent(float input, float output) {
  UpdateMeter(inputGauge, input, lastInputGaugeValue);
  UpdateMeter(outputGauge, output, lastOutputGaugeValue);
  if (DevicesDialog* devices = DevicesDialog::Open()) devices->ShowMicLevel(input);
  return 1;
}

void MyFrame::ShowRegistration() {
  if (!GetStatusBar() || GetStatusBar()->GetFieldsCount() < 3) return;
  // A mark in a narrow field, so the messages keep their room; the status bar
  // shows the whole text when the pointer rests on it.
  const wxString text = registration_.Text(prefs::Current().Text(settings::DefaultAccount));
  if (text.empty())
    SetStatusText(text, 2);
  else
    SetStatusText(RegistrationField::MarkOf(text) + " " + text, 2);
}
