// Which of the system's addresses a datagram to a peer leaves from, and
// whether an address is still the system's own.
#pragma once

#include <optional>
#include <vector>

#include "transport/address.h"

namespace kalvane::transport {

// The source address the routing table picks for `to` (port 0); nullopt
// when there is no route. Sends nothing.
std::optional<SocketAddress> source_address_for(const SocketAddress& to);

// The addresses of every interface, port 0.
std::vector<SocketAddress> interface_addresses();

// Whether `address` (its port aside) is among `addresses`.
bool has_address(const std::vector<SocketAddress>& addresses, const SocketAddress& address);

}  // namespace kalvane::transport
