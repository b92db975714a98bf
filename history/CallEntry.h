// What the history records of a call that ended: its kind (in, out, missed,
// rejected), start time, time from answer to end, account, and never a
// password from the dial string.
#pragma once

#include <functional>
#include <string>

#include "calls/Appearances.h"
#include "history/History.h"

namespace history {

// The account of the registration an incoming call came through, "" for
// none (an outgoing call knows the account it was dialled through).
struct AccountNames {
  std::function<std::string(int registration)> incoming;
};

// The entry for a call that the appearance tracker reported as ended.
Call EntryFor(const calls::TrackedCall& ended, const AccountNames& accounts);

// The parts of an engine dial string "user:password@host/number[@context]"
// that may be kept: never the password.
struct DialParts {
  std::string user;
  std::string host;
  std::string number;
};
DialParts SplitDialString(const std::string& dial);

}  // namespace history
