/*
 * Turns the engine's call-state events into one record per appearance and a list of what changed.
 * TrackState converts an event with FromEngine, adds the registration and the clocks, and passes
 * it to OnState on the one shared tracker. OnState opens, updates or closes the entry in `open_`,
 * and the other queries read that map. The notes fill in what events don't carry, so they must
 * arrive before the event that ends the call, which takes the entry away.
 */
#include "calls/Appearances.h"

#include <algorithm>
#include <chrono>

#include "app/Utf8.h"
#include "calls/CallText.h"

namespace calls {

namespace {

std::string Utf8(const wxString& s) { return utf8::Encode(s); }

template <typename Clock, typename Unit>
int64_t Now() {
  return std::chrono::duration_cast<Unit>(Clock::now().time_since_epoch()).count();
}

}  // namespace

StateEvent FromEngine(const iaxc_ev_call_state& e) {
  StateEvent event;
  event.callNo = e.callNo;
  event.state = e.state;
  event.remote = Utf8(CallField(e.remote));
  event.remoteName = Utf8(CallField(e.remote_name));
  event.local = Utf8(CallField(e.local));
  event.localContext = Utf8(CallField(e.local_context));
  event.codec = Utf8(GetCodecName(e.format));
  return event;
}

// The updates come in order of happening: when an appearance goes straight from one call to one of
// the other direction, the old call's kEnded precedes the new call's kRinging.
std::vector<CallUpdate> AppearanceTracker::OnState(const StateEvent& event, int64_t wallSeconds,
                                                   int64_t monoMs) {
  std::vector<CallUpdate> updates;
  if (event.callNo < 0) return updates;
  const bool active = event.state & IAXC_CALL_STATE_ACTIVE;
  const bool outgoing = event.state & IAXC_CALL_STATE_OUTGOING;
  const bool complete = event.state & IAXC_CALL_STATE_COMPLETE;
  auto it = open_.find(event.callNo);
  // A changed direction means the number was reused without a free state seen in between, so the
  // old call is closed here and a fresh one opened below.
  if (it != open_.end() && (!active || it->second.call.outgoing != outgoing)) {
    TrackedCall ended = it->second.call;
    // Adding 500 rounds to the nearest second: answered at 1000 ms and ended at 3600 ms gives 3100
    // / 1000 = 3. An unanswered call keeps duration 0.
    if (ended.answered)
      ended.duration = static_cast<int>((monoMs - ended.answeredAtMs + 500) / 1000);
    updates.push_back({CallUpdate::kEnded, std::move(ended)});
    open_.erase(it);
    it = open_.end();
  }
  if (!active) return updates;
  if (it == open_.end()) {
    Appearance fresh;
    fresh.call.callNo = event.callNo;
    fresh.call.outgoing = outgoing;
    fresh.call.start = wallSeconds;
    if (!outgoing) fresh.call.registration = event.registration;
    // The noted account is dropped even when the new call is incoming; otherwise it would wait
    // here and attach to a later outgoing call.
    auto dialled = dialledAccount_.find(event.callNo);
    if (dialled != dialledAccount_.end()) {
      if (outgoing) fresh.call.account = dialled->second;
      dialledAccount_.erase(dialled);
    }
    it = open_.emplace(event.callNo, std::move(fresh)).first;
  }
  Appearance& a = it->second;
  TrackedCall& call = a.call;
  call.remote = event.remote;
  call.remoteName = event.remoteName;
  call.local = event.local;
  call.intercom = event.localContext == "intercom";
  // An event without a codec leaves the last known one in place.
  if (!event.codec.empty()) call.codec = event.codec;
  a.complete = complete;
  // Only the first complete state sets the answer time, so later complete events don't shorten the
  // duration.
  if (complete && !call.answered) {
    call.answered = true;
    call.answeredAtMs = monoMs;
  }
  // The flag makes repeated ringing events yield one kRinging, and it stays set until a complete
  // event. A call that completes without having rung yields no kAnswered.
  if (!outgoing && (event.state & IAXC_CALL_STATE_RINGING)) {
    if (!a.ringing) updates.push_back({CallUpdate::kRinging, call});
    a.ringing = true;
  } else if (a.ringing && complete) {
    a.ringing = false;
    updates.push_back({CallUpdate::kAnswered, call});
  }
  return updates;
}

void AppearanceTracker::NoteLocalEnd(int callNo) {
  auto it = open_.find(callNo);
  if (it != open_.end()) it->second.call.endedHere = true;
}

void AppearanceTracker::NoteDialledAccount(int callNo, std::string account) {
  auto it = open_.find(callNo);
  // The engine may have reported the new call already.
  if (it != open_.end() && it->second.call.outgoing && !it->second.call.answered &&
      it->second.call.account.empty()) {
    it->second.call.account = std::move(account);
    return;
  }
  // Kept until OnState opens the next call on this number; a second note before that replaces the
  // first.
  dialledAccount_[callNo] = std::move(account);
}

void AppearanceTracker::NoteText(int callNo, std::string text) {
  auto it = open_.find(callNo);
  if (it != open_.end()) it->second.call.endText = std::move(text);
}

const TrackedCall* AppearanceTracker::Find(int callNo) const {
  auto it = open_.find(callNo);
  return it == open_.end() ? nullptr : &it->second.call;
}

bool AppearanceTracker::AnyRinging() const {
  return std::any_of(open_.begin(), open_.end(), [](const auto& a) { return a.second.ringing; });
}

bool AppearanceTracker::Talking(int callNo) const {
  auto it = open_.find(callNo);
  return it != open_.end() && it->second.complete && !it->second.ringing;
}

AppearanceTracker& Appearances() {
  static AppearanceTracker tracker;
  return tracker;
}

// Ask this before TrackState gets the same event: once tracked, the call is known and the answer
// turns false.
bool ShowsNewIncomingCall(const iaxc_ev_call_state& event) {
  const bool incoming =
      (event.state & IAXC_CALL_STATE_ACTIVE) && !(event.state & IAXC_CALL_STATE_OUTGOING);
  const TrackedCall* known = Appearances().Find(event.callNo);
  return incoming && (!known || known->outgoing);
}

std::vector<CallUpdate> TrackState(const iaxc_ev_call_state& event, int registration) {
  using namespace std::chrono;
  StateEvent e = FromEngine(event);
  e.registration = registration;
  // The system clock dates the call; the steady clock measures it, so setting the computer's time
  // doesn't distort durations.
  return Appearances().OnState(e, Now<system_clock, seconds>(), Now<steady_clock, milliseconds>());
}

void NoteLocalEnd(int callNo) { Appearances().NoteLocalEnd(callNo); }

void NoteDialledAccount(int callNo, const std::string& account) {
  Appearances().NoteDialledAccount(callNo, account);
}

}  // namespace calls
