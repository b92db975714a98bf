// Turns the engine's call-state events into history entries: one entry when
// a call ends, with its kind (in, out, missed, rejected), start time and the
// time from answer to end.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "history/History.h"

namespace history {

// One state event as plain data (the engine's fields, UTF-8).
struct StateEvent {
  int callNo = -1;
  int state = 0;
  int format = 0;
  std::string remote;      // incoming: caller's number; outgoing: number dialled
  std::string remoteName;  // incoming: caller's name; outgoing: the whole dial string
  std::string local;       // incoming: number called
  std::string codec;       // name of the format, "" while none is agreed
};

// The account name a call belongs to, "" when none matches.
struct AccountNames {
  std::function<std::string(const std::string& host, const std::string& user)> outgoing;
  std::function<std::string(const std::string& calledNumber)> incoming;
};

class Tracker {
 public:
  explicit Tracker(AccountNames accounts) : accounts_(std::move(accounts)) {}

  // `wallSeconds` is the time of day (seconds since the epoch), `monoMs` a
  // steady clock for durations. Returns the finished call when the event
  // frees an appearance that held one.
  std::optional<Call> OnState(const StateEvent& event, int64_t wallSeconds, int64_t monoMs);

  // The user refused or hung up the call on that appearance: an incoming
  // call that ends unanswered is then "rejected", not "missed".
  void NoteLocalEnd(int callNo);

 private:
  struct Open {
    bool outgoing = false;
    bool answered = false;
    bool endedHere = false;
    int64_t start = 0;
    int64_t answeredAtMs = 0;
    Call call;
  };
  void Fill(Open& open, const StateEvent& event);

  AccountNames accounts_;
  std::map<int, Open> open_;
};

// The parts of an engine dial string "user:password@host/number[@context]"
// that may be kept: never the password.
struct DialParts {
  std::string user;
  std::string host;
  std::string number;
};
DialParts SplitDialString(const std::string& dial);

}  // namespace history
