/*
 * Follows a call on an engine appearance from its first active event to the one that ends it, and
 * then hands back the finished entry. OnState() keeps the running calls in open_ by call number,
 * and Fill() refreshes their details from each active event. The event that frees an appearance is
 * not used for details, so the entry keeps those last seen while active.
 */
#include "history/Tracker.h"

#include "iaxc.h"

namespace history {

// For "ann:pw@pbx/100@ctx" the last '/' gives the number 100, the last '@' before it the host pbx,
// and cutting at the first ':' leaves the user ann. Without a '/' the number stays empty.
DialParts SplitDialString(const std::string& dial) {
  DialParts parts;
  std::string account = dial;
  const size_t slash = dial.rfind('/');
  if (slash != std::string::npos) {
    account = dial.substr(0, slash);
    parts.number = dial.substr(slash + 1);
    parts.number = parts.number.substr(0, parts.number.find('@'));
  }
  const size_t at = account.rfind('@');
  if (at != std::string::npos) {
    parts.user = account.substr(0, at).substr(0, account.find(':'));
    account = account.substr(at + 1);
  }
  parts.host = account;
  return parts;
}

void Tracker::Fill(Open& open, const StateEvent& event) {
  Call& call = open.call;
  if (open.outgoing) {
    const DialParts parts = SplitDialString(event.remoteName);
    call.name.clear();
    call.number = parts.number;
    call.account = accounts_.outgoing ? accounts_.outgoing(parts.host, parts.user) : std::string();
    if (call.account.empty()) call.account = parts.host;
  } else {
    call.name = event.remoteName;
    call.number = event.remote;
    call.account = accounts_.incoming ? accounts_.incoming(event.local) : std::string();
  }
  // An event without a codec does not wipe one agreed earlier.
  if (!event.codec.empty()) call.codec = event.codec;
}

std::optional<Call> Tracker::OnState(const StateEvent& event, int64_t wallSeconds, int64_t monoMs) {
  const bool active = event.state & IAXC_CALL_STATE_ACTIVE;
  const bool outgoing = event.state & IAXC_CALL_STATE_OUTGOING;
  auto it = open_.find(event.callNo);
  std::optional<Call> finished;
  // A free appearance, or a different call on it, ends what it held.
  if (it != open_.end() && (!active || it->second.outgoing != outgoing)) {
    Open& open = it->second;
    Call call = open.call;
    if (open.outgoing)
      call.kind = Kind::kOut;
    else if (open.answered)
      call.kind = Kind::kIn;
    else
      call.kind = open.endedHere ? Kind::kRejected : Kind::kMissed;
    call.unseen = call.kind == Kind::kMissed;
    // Rounded to the nearest second: 2499 ms gives 2, 2500 ms gives 3.
    call.duration = open.answered ? static_cast<int>((monoMs - open.answeredAtMs + 500) / 1000) : 0;
    finished = std::move(call);
    open_.erase(it);
    it = open_.end();
  }
  if (!active) return finished;
  if (it == open_.end()) {
    Open open;
    open.outgoing = outgoing;
    open.call.start = wallSeconds;
    it = open_.emplace(event.callNo, std::move(open)).first;
  }
  Open& open = it->second;
  Fill(open, event);
  // Only the first such event sets the answer time; taking later ones would shorten the duration.
  if ((event.state & IAXC_CALL_STATE_COMPLETE) && !open.answered) {
    open.answered = true;
    open.answeredAtMs = monoMs;
  }
  return finished;
}

// Has to come before the event that ends the call, as OnState() reads the mark then.
void Tracker::NoteLocalEnd(int callNo) {
  auto it = open_.find(callNo);
  if (it != open_.end()) it->second.endedHere = true;
}

}  // namespace history
