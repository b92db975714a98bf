#include "bound_port.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

namespace kalvane::tools {
namespace {

// The bound port of `fd` if it is an internet datagram socket, else 0.
int datagram_port(int fd) {
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_DGRAM) return 0;
  sockaddr_storage address{};
  length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

}  // namespace

int bound_udp_port() {
  constexpr long kMaxDescriptors = 4096;  // far more than the client opens
  long limit = sysconf(_SC_OPEN_MAX);
  if (limit < 0 || limit > kMaxDescriptors) limit = kMaxDescriptors;
  std::set<int> ports;
  for (int fd = 0; fd < limit; ++fd)
    if (const int port = datagram_port(fd)) ports.insert(port);
  return ports.size() == 1 ? *ports.begin() : 0;
}

}  // namespace kalvane::tools
