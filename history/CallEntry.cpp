/*
 * Turns a call that the tracker reports as ended into a history entry. An outgoing call gets its
 * number, and where needed its host, by taking the dial string apart; an incoming one uses the
 * tracked remote name and number and looks its account up by registration.
 */
#include "history/CallEntry.h"

namespace history {

// "user:pw@host/12@ctx" gives user "user", host "host" and number "12". Without a slash the number
// stays empty.
DialParts SplitDialString(const std::string& dial) {
  DialParts parts;
  std::string account = dial;
  const size_t slash = dial.rfind('/');
  if (slash != std::string::npos) {
    account = dial.substr(0, slash);
    parts.number = dial.substr(slash + 1);
    parts.number = parts.number.substr(0, parts.number.find('@'));
  }
  // The last @ is taken, so one inside the password stays out of the host.
  const size_t at = account.rfind('@');
  if (at != std::string::npos) {
    parts.user = account.substr(0, at).substr(0, account.find(':'));
    account = account.substr(at + 1);
  }
  parts.host = account;
  return parts;
}

Call EntryFor(const calls::TrackedCall& ended, const AccountNames& accounts) {
  Call call;
  call.start = ended.start;
  call.codec = ended.codec;
  call.duration = ended.duration;
  if (ended.outgoing) {
    const DialParts parts = SplitDialString(ended.remoteName);
    call.kind = Kind::kOut;
    call.number = parts.number;
    // The account it was dialled through; without one, the host it went to.
    call.account = ended.account;
    if (call.account.empty()) call.name = parts.host;
  } else {
    call.kind = ended.answered ? Kind::kIn : ended.Missed() ? Kind::kMissed : Kind::kRejected;
    call.name = ended.remoteName;
    call.number = ended.remote;
    call.account = accounts.incoming ? accounts.incoming(ended.registration) : std::string();
  }
  call.unseen = call.kind == Kind::kMissed;
  call.result = ended.result;
  call.reason = ended.reason;
  call.recording = ended.recording;
  return call;
}

}  // namespace history
