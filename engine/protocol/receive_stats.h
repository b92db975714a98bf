// What the receiving side of a call counts of its voice, and the receive
// report (the RR_* elements of PING, PONG and LAGRP) that carries it to the
// peer. Media counts, the session reports: both see this header.
#pragma once

namespace kalvane::proto {

struct ReceiveStats {
  int jitter_ms = 0;     // current jitter estimate
  int delay_ms = 0;      // playout delay of the jitter buffer
  int packets = 0;       // voice frames received
  int lost = 0;          // frames concealed as lost
  int dropped = 0;       // late or overflowing frames dropped
  int out_of_order = 0;  // frames that arrived after a later one
};

// One side's receive report.
struct ReceiveReport {
  int jitter_ms = 0;
  int loss_percent = 0;  // of the frames expected
  int lost = 0;
  int packets = 0;
  int delay_ms = 0;
  int dropped = 0;
  int out_of_order = 0;
};

inline ReceiveReport report_of(const ReceiveStats& s) {
  const int expected = s.packets + s.lost;
  return {s.jitter_ms,   expected > 0 ? s.lost * 100 / expected : 0,
          s.lost,        s.packets,
          s.delay_ms,    s.dropped,
          s.out_of_order};
}

}  // namespace kalvane::proto
