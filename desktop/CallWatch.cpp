/*
 * Turns the engine's state flags into call changes by comparing each event with what is remembered
 * for that appearance. A call ringing here goes on to Answered, Missed or, once refused, Ended; an
 * outgoing one yields no change until it ends. The queries read the same records, so they are as
 * fresh as the last OnState.
 */
#include "desktop/CallWatch.h"

#include <algorithm>

#include "calls/CallText.h"

CallWatch::CallWatch(int nCalls) : calls_(static_cast<size_t>(std::max(nCalls, 0))) {}

CallChange CallWatch::OnState(const iaxc_ev_call_state& call) {
  CallChange change;
  if (call.callNo < 0 || call.callNo >= static_cast<int>(calls_.size())) return change;
  Appearance& a = calls_[static_cast<size_t>(call.callNo)];
  change.callNo = call.callNo;
  const int s = call.state;
  if (!(s & IAXC_CALL_STATE_ACTIVE)) {
    // Only an end that finds the appearance active is a change; a repeated idle event keeps kind
    // None.
    if (a.active) change.kind = a.ringingIn && !a.refused ? CallChange::Missed : CallChange::Ended;
    change.name = a.name;
    change.number = a.number;
    // Cleared after the name and number are copied out, so the next call here starts without an
    // old refusal.
    a = Appearance{};
    return change;
  }
  const bool wasActive = a.active;
  a.active = true;
  a.complete = s & IAXC_CALL_STATE_COMPLETE;
  a.name = CallField(call.remote_name);
  a.number = CallField(call.remote);
  // An outgoing call's dial string may carry the account's password.
  if (s & IAXC_CALL_STATE_OUTGOING) a.number = a.number.AfterLast('@');
  const bool incoming = !(s & IAXC_CALL_STATE_OUTGOING);
  if (incoming && (s & IAXC_CALL_STATE_RINGING)) {
    if (a.ringingIn && wasActive) return change;  // the same ringing, reported again
    a.ringingIn = true;
    a.refused = false;
    change.kind = CallChange::Ringing;
    change.name = a.name;
    change.number = a.number;
    change.intercom = CallField(call.local_context) == "intercom";
    return change;
  }
  // An incoming call counts as ringing until a complete state without the ringing flag; an event
  // with neither flag changes nothing.
  if (a.ringingIn && (s & IAXC_CALL_STATE_COMPLETE)) {
    a.ringingIn = false;
    change.kind = CallChange::Answered;
    change.name = a.name;
    change.number = a.number;
  }
  return change;
}

void CallWatch::Refused(int callNo) {
  if (callNo >= 0 && callNo < static_cast<int>(calls_.size()))
    calls_[static_cast<size_t>(callNo)].refused = true;
}

bool CallWatch::AnyActive() const {
  return std::any_of(calls_.begin(), calls_.end(), [](const Appearance& a) { return a.active; });
}

bool CallWatch::AnyRinging() const {
  return std::any_of(calls_.begin(), calls_.end(), [](const Appearance& a) { return a.ringingIn; });
}

bool CallWatch::Talking(int callNo) const {
  if (callNo < 0 || callNo >= static_cast<int>(calls_.size())) return false;
  const Appearance& a = calls_[static_cast<size_t>(callNo)];
  return a.active && a.complete && !a.ringingIn;
}
