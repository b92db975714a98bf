// Call-state events for tests, built as the engine reports them.
#pragma once

#include <cstring>

#include "iaxc.h"

namespace call_states {

// Bit flags, so a test joins them with | into one state word: A | O | R is an outgoing call that
// is ringing.
constexpr int A = IAXC_CALL_STATE_ACTIVE;
constexpr int O = IAXC_CALL_STATE_OUTGOING;
constexpr int R = IAXC_CALL_STATE_RINGING;
constexpr int C = IAXC_CALL_STATE_COMPLETE;
constexpr int S = IAXC_CALL_STATE_SELECTED;

inline iaxc_ev_call_state Make(int callNo, int state, int format, const char* remote,
                               const char* remoteName, const char* local = "",
                               const char* context = "") {
  // The zeroed record is what ends the strings: strncpy below writes at most size minus one bytes,
  // so each field's last byte stays zero and longer text is cut.
  iaxc_ev_call_state e{};
  e.callNo = callNo;
  e.state = state;
  e.format = format;
  std::strncpy(e.remote, remote, sizeof e.remote - 1);
  std::strncpy(e.remote_name, remoteName, sizeof e.remote_name - 1);
  std::strncpy(e.local, local, sizeof e.local - 1);
  std::strncpy(e.local_context, context, sizeof e.local_context - 1);
  return e;
}

}  // namespace call_states
