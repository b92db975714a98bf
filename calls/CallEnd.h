// How a call ended, in words a user can act on: the engine's end text (the
// server's refusal, a timeout, a missing host) mapped to the common causes,
// with the server's own words kept beside.
#pragma once

#include <string>

#include "calls/Appearances.h"
#include "calls/RowState.h"

namespace calls {

enum class Outcome { kAnswered, kNoAnswer, kBusy, kRejected, kFailed };

struct CallEnd {
  Outcome outcome = Outcome::kAnswered;
  std::string serverWords;        // what the server said, "" when it said nothing
  std::string advice;             // what to do about it; "" for an answered call
  EndTone tone = EndTone::kNone;  // a busy or congested far end has its tone
};

// `allowedFormats`: the IAXC_FORMAT_* bits the user allows (for the codec
// advice).
CallEnd DescribeEnd(const TrackedCall& call, int allowedFormats);

// "answered", "no answer", "busy", "rejected", "failed" (the history's words).
const char* OutcomeName(Outcome outcome);
bool ParseOutcome(const std::string& name, Outcome* outcome);

// The advice with the server's words beside it, for a row or the history.
std::string EndText(const CallEnd& end);

}  // namespace calls
