// The call token exchange a request (NEW, REGREQ, REGREL) goes through with
// its server, one rule for calls and registrations alike: the token a
// CALLTOKEN hands out goes into the request sent again, and a refusal that
// is only about the token (stale: the server allows about ten seconds; or
// unknown, after a server restart) has the request sent again at once for a
// fresh one instead of failing.
#pragma once

#include <string>

#include "protocol/frame.h"
#include "protocol/ies.h"

namespace kalvane::session {

class CallTokenExchange {
 public:
  // Call tokens a server may ask for before one request is given up as a loop.
  static constexpr int kMaxTokens = 3;

  // What goes in the request's CALLTOKEN element: empty until a server hands
  // one out.
  const std::string& token() const { return token_; }

  // A CALLTOKEN frame for the request. True: send the request again, from
  // the start of the sequence, with token().
  bool on_call_token(const proto::IeList& ies);

  // A REJECT or REGREJ for the request. `first_answer`: nothing but call
  // tokens came from the server before it. True when it refuses only the
  // token: send the request again, from the start of the sequence, without
  // one (so the server hands out a fresh one). Once per attempt, so a server
  // that refuses every token still ends the attempt.
  bool refused_token(const proto::FullFrame& reply, const proto::IeList& ies, bool first_answer);

  // A new attempt (a new transaction).
  void reset() { *this = CallTokenExchange{}; }

 private:
  std::string token_;
  int tokens_seen_ = 0;
  bool retried_ = false;
};

}  // namespace kalvane::session
