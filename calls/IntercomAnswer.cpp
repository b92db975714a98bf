#include "calls/IntercomAnswer.h"

#include <wx/intl.h>

#include <utility>

#include "app/Preferences.h"
#include "app/Utf8.h"
#include "audio/SetAudioDevices.h"
#include "audio/Tones.h"
#include "calls/CallEnd.h"
#include "calls/CallText.h"
#include "calls/IntercomGuard.h"
#include "calls/MainWindow.h"

namespace calls {
namespace {

// Who an intercom call says it is from: the engine names no address.
wxString IntercomSource(const iaxc_ev_call_state& c) {
  const wxString number = CallField(c.remote);
  const wxString name = CallField(c.remote_name);
  if (number.empty() && name.empty()) return _("an unknown caller");
  return number.empty()                   ? name
         : name.empty() || name == number ? number
                                          : name + " <" + number + ">";
}

void TellIntercomLockOut(const wxString& source, const IntercomGuard::Result& checked) {
  const long seconds = static_cast<long>((checked.lockOutMs + 999) / 1000);
  const wxString text =
      checked.everySource
          ? wxString::Format(_("Intercom: too many wrong codes, the last from %s; every intercom "
                               "call is refused for %ld s."),
                             source, seconds)
          : wxString::Format(
                _("Intercom: wrong codes from %s; its intercom calls are refused for %ld s."),
                source, seconds);
  main_window::Tell(_("Kalvane intercom"), text);
}

}  // namespace

IntercomAnswer::IntercomAnswer(Answer answer) : answer_(std::move(answer)) {}

bool IntercomAnswer::Ringing(const iaxc_ev_call_state& c, const wxString& intercomCode) {
  if (CallField(c.local_context) != "intercom") return false;
  // Checked once, however often it is reported ringing.
  if (!checked_.insert(c.callNo).second) return true;
  const bool right = IsIntercomAnswer(c, intercomCode);
  const wxString source = IntercomSource(c);
  const IntercomGuard::Result checked = CheckIntercomCode(utf8::Encode(source), right);
  if (checked.lockOutMs > 0) TellIntercomLockOut(source, checked);
  if (checked.verdict != IntercomGuard::Verdict::kAnswer) {
    // Refused here, not missed: guesses must not become missed-call notices.
    NoteLocalEnd(c.callNo);
    // A wrong code rings on silently for the user to take or leave, as it
    // always did; a source that is locked out is refused at once.
    if (checked.verdict == IntercomGuard::Verdict::kLockedOut) iaxc_reject_call_number(c.callNo, 0);
    return true;
  }
  Tones().intercom.Start(1);
  std::unique_ptr<Pause>& pause = pauses_[c.callNo];
  const int callNo = c.callNo;
  if (!pause) pause = std::make_unique<Pause>([this, callNo] { PauseOver(callNo); });
  waiting_.insert(callNo);
  pause->StartOnce(kPauseMs);
  return true;
}

void IntercomAnswer::StoppedRinging(int callNo) {
  checked_.erase(callNo);
  if (waiting_.erase(callNo) == 0) return;
  pauses_[callNo]->Stop();
}

void IntercomAnswer::PauseOver(int callNo) {
  if (waiting_.erase(callNo) == 0 || !answer_(callNo)) return;
  main_window::UseSpeaker();
  const Preferences& now = prefs::Current();
  SetAudioDevices(now.Text(settings::SpeakerInputDevice), now.Text(settings::SpeakerOutputDevice),
                  now.Text(settings::RingDevice));
}

}  // namespace calls
