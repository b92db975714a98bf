// The engine's call-state events followed per call appearance, once for the
// whole program: what the desktop side notifies (a call ringing here, then
// answered or ended, a missed call) and what the call history records are
// both read from here.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "iaxc.h"

namespace calls {

// One state event as plain data (the engine's fields, UTF-8).
struct StateEvent {
  int callNo = -1;
  int state = 0;
  std::string remote;        // incoming: caller's number; outgoing: number dialled
  std::string remoteName;    // incoming: caller's name; outgoing: the whole dial string
  std::string local;         // incoming: number called
  std::string localContext;  // "intercom" for an intercom call
  std::string codec;         // name of the format, "" while none is agreed
  // Incoming: the registration it came through (iaxc_call_registration),
  // -1 for none.
  int registration = -1;
};

StateEvent FromEngine(const iaxc_ev_call_state& event);

// A call on one appearance, as far as its events have told.
struct TrackedCall {
  int callNo = -1;
  bool outgoing = false;
  bool intercom = false;
  bool answered = false;   // it was complete at least once
  bool endedHere = false;  // the user or Do Not Disturb refused it or hung up
  int64_t start = 0;       // wall clock (seconds since the epoch) of its first event
  int64_t answeredAtMs = 0;
  int duration = 0;  // seconds from answer to end, once it ended
  std::string remote;
  std::string remoteName;
  std::string local;
  std::string codec;      // the last one agreed, kept after the end
  std::string account;    // outgoing: the account dialled through; "" for none
  int registration = -1;  // incoming: the registration it came through, -1 for none
  std::string endText;    // the engine's last text about the call (why it ended)
  // Once it ended, filled by the window (calls/CallEnd.h): "answered", "no
  // answer", "busy", "rejected" or "failed", and why in the user's words.
  std::string result;
  std::string reason;
  std::string recording;  // once it ended: the path of its recording, "" for none

  // An incoming call that ended unanswered and was not refused here.
  bool Missed() const { return !outgoing && !answered && !endedHere; }
};

struct CallUpdate {
  enum Kind { kRinging, kAnswered, kEnded };
  Kind kind;
  TrackedCall call;  // as it is now; for kEnded as it ended
};

class AppearanceTracker {
 public:
  // `wallSeconds` is the time of day, `monoMs` a steady clock for durations.
  // An appearance that becomes free, or shows a call of the other direction,
  // ends what it held; an incoming call rings once, however often its
  // ringing is reported, and is answered when it becomes complete.
  std::vector<CallUpdate> OnState(const StateEvent& event, int64_t wallSeconds, int64_t monoMs);

  // Call before the program itself ends or refuses the call on `callNo`
  // (hang-up, reject, Do Not Disturb): an incoming call that then ends
  // unanswered is refused, not missed.
  void NoteLocalEnd(int callNo);

  // The account an outgoing call placed on `callNo` was dialled through.
  void NoteDialledAccount(int callNo, std::string account);
  // A text event the engine sent about the call on `callNo`.
  void NoteText(int callNo, std::string text);

  bool AnyActive() const { return !open_.empty(); }
  // The call on `callNo` as far as its events have told; null when free.
  const TrackedCall* Find(int callNo) const;
  bool AnyRinging() const;
  // Answered and complete now: digits typed go to it as DTMF.
  bool Talking(int callNo) const;

 private:
  struct Appearance {
    TrackedCall call;
    bool ringing = false;   // incoming, ringing and not yet answered
    bool complete = false;  // the last event's state
  };
  std::map<int, Appearance> open_;
  // Dialled before the engine reported the call.
  std::map<int, std::string> dialledAccount_;
};

// The program's one tracker, fed with the window's engine events.
AppearanceTracker& Appearances();
// Whether the event shows an incoming call the tracker does not know yet.
bool ShowsNewIncomingCall(const iaxc_ev_call_state& event);
// Feeds it one event with the clocks as they are now; `registration` is the
// one a new incoming call came through (iaxc_call_registration), else -1.
std::vector<CallUpdate> TrackState(const iaxc_ev_call_state& event, int registration = -1);
void NoteLocalEnd(int callNo);
void NoteDialledAccount(int callNo, const std::string& account);

}  // namespace calls
