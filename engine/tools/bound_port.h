// The UDP port the engine bound. The engine's C interface does not tell it,
// so it is looked up among this process's own sockets.
#pragma once

namespace kalvane::tools {

// The local port of the one bound IPv4 or IPv6 datagram socket this process
// holds; 0 when there is none or more than one (the answer would be a guess).
int bound_udp_port();

}  // namespace kalvane::tools
