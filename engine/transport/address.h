// Host names with ports as users write them, and socket addresses as values.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kalvane::transport {

inline constexpr uint16_t kDefaultPort = 4569;

struct HostPort {
  std::string host;  // name or address literal, IPv6 without brackets
  uint16_t port = kDefaultPort;

  bool operator==(const HostPort& o) const { return host == o.host && port == o.port; }
};

// Parses "host", "host:port", "[v6]:port", "[v6]" and a bare IPv6 literal
// ("::1", "fe80::1"). The port must be 1..65535. On failure returns nullopt
// and, if `error` is given, a message for the user.
std::optional<HostPort> parse_host_port(std::string_view text, std::string* error = nullptr,
                                        uint16_t default_port = kDefaultPort);

// An IPv4 or IPv6 socket address. IPv4-mapped IPv6 addresses are kept as
// IPv4, so one peer always compares equal to itself whichever socket family
// carried its datagram.
class SocketAddress {
 public:
  SocketAddress() = default;  // empty: family() == AF_UNSPEC

  // nullopt unless `addr` is AF_INET or AF_INET6 and `len` covers it.
  static std::optional<SocketAddress> from_sockaddr(const sockaddr* addr, socklen_t len);
  // A numeric IPv4 or IPv6 address (no brackets, no names).
  static std::optional<SocketAddress> from_numeric(std::string_view ip, uint16_t port);
  static SocketAddress loopback_v4(uint16_t port);
  static SocketAddress loopback_v6(uint16_t port);

  bool empty() const { return length_ == 0; }
  int family() const { return storage_.ss_family; }
  bool is_v4() const { return family() == AF_INET; }
  bool is_v6() const { return family() == AF_INET6; }
  bool is_loopback() const;
  // An address a call or registration may go to: not 0.0.0.0/8 ("this
  // network"), not multicast, not the broadcast address, not "::".
  bool is_callable() const;
  uint16_t port() const;
  void set_port(uint16_t port);

  const sockaddr* data() const { return reinterpret_cast<const sockaddr*>(&storage_); }
  socklen_t size() const { return length_; }
  // The address to hand to an IPv6 socket: IPv4 becomes ::ffff:a.b.c.d.
  SocketAddress as_v6_mapped() const;

  // "192.0.2.1" or "2001:db8::1".
  std::string host_string() const;
  // "192.0.2.1:4569" or "[2001:db8::1]:4569".
  std::string to_string() const;

  bool operator==(const SocketAddress& o) const;
  bool operator!=(const SocketAddress& o) const { return !(*this == o); }
  bool operator<(const SocketAddress& o) const;

 private:
  sockaddr_storage storage_{};
  socklen_t length_ = 0;
};

}  // namespace kalvane::transport
