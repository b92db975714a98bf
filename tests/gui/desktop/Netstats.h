// A NETSTAT report of a call for tests, from the figures of our side.
#pragma once

#include "iaxc.h"

inline iaxc_ev_netstats Stats(int call, int rtt, int jitter, int received, int lost) {
  iaxc_ev_netstats n{};
  n.callNo = call;
  n.rtt = rtt;
  n.local.jitter = jitter;
  n.local.packets = received;
  n.local.losscnt = lost;
  n.local.losspct = received + lost > 0 ? lost * 100 / (received + lost) : 0;
  n.remote.packets = received;
  return n;
}
