#include "transport/local_address.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace kalvane::transport {

std::optional<SocketAddress> source_address_for(const SocketAddress& to) {
  if (to.empty()) return std::nullopt;
  const int fd = socket(to.family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<SocketAddress> source;
  // A connected UDP socket has its source chosen; nothing goes on the wire.
  if (connect(fd, to.data(), to.size()) == 0) {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
      source = SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&local), length);
      if (source) source->set_port(0);
    }
  }
  close(fd);
  return source;
}

std::vector<SocketAddress> interface_addresses() {
  std::vector<SocketAddress> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return addresses;
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr) continue;
    const socklen_t length =
        entry->ifa_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    auto address = SocketAddress::from_sockaddr(entry->ifa_addr, length);
    if (!address) continue;
    address->set_port(0);
    addresses.push_back(*address);
  }
  return addresses;
}

bool has_address(const std::vector<SocketAddress>& addresses, const SocketAddress& address) {
  SocketAddress bare = address;
  bare.set_port(0);
  return std::find(addresses.begin(), addresses.end(), bare) != addresses.end();
}

}  // namespace kalvane::transport
