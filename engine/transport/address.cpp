#include "transport/address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <tuple>

namespace kalvane::transport {
namespace {

bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

bool parse_port(std::string_view text, uint16_t* port, std::string* error) {
  // Five digits keep value at 99999 or less, so the sum below cannot overflow. "65536" passes this
  // test and fails the range check; *port is written on success alone.
  if (text.empty() || text.size() > 5) return fail(error, "invalid port: " + std::string(text));
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return fail(error, "invalid port: " + std::string(text));
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return fail(error, "invalid port: " + std::string(text));
  *port = static_cast<uint16_t>(value);
  return true;
}

bool valid_host_chars(std::string_view host) {
  for (char c : host) {
    // As unsigned, bytes from 0x80 up are not taken for control characters and pass.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= ' ' || c == '/' || c == '[' || c == ']' || c == '@' || u == 0x7F) return false;
  }
  return true;
}

bool is_mapped_v4(const in6_addr& a) { return IN6_IS_ADDR_V4MAPPED(&a); }

}  // namespace

// The form is chosen by shape: a leading bracket, then two or more colons, then a name with at
// most one colon. "[::1]:5000" gives host ::1 and port 5000; "::1:5000" is read wholly as an
// address and gets default_port.
std::optional<HostPort> parse_host_port(std::string_view text, std::string* error,
                                        uint16_t default_port) {
  HostPort result;
  result.port = default_port;
  if (text.empty()) {
    fail(error, "no host given");
    return std::nullopt;
  }
  // Control characters (an embedded NUL above all) would make the name the
  // resolver sees differ from the one shown and compared.
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < ' ' || u == 0x7F) {
      fail(error, "invalid character in host name");
      return std::nullopt;
    }
  }
  if (text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) {
      fail(error, "unterminated IPv6 address: " + std::string(text));
      return std::nullopt;
    }
    result.host = std::string(text.substr(1, close - 1));
    // Used just for the verdict; result.host keeps the text as written.
    in6_addr probe;
    if (inet_pton(AF_INET6, result.host.c_str(), &probe) != 1) {
      fail(error, "invalid IPv6 address: " + result.host);
      return std::nullopt;
    }
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') {
        fail(error, "unexpected text after address: " + std::string(rest));
        return std::nullopt;
      }
      if (!parse_port(rest.substr(1), &result.port, error)) return std::nullopt;
    }
    return result;
  }
  const size_t first_colon = text.find(':');
  if (first_colon != std::string_view::npos && text.find(':', first_colon + 1) != text.npos) {
    // Two or more colons and no brackets: a bare IPv6 literal, no port.
    result.host = std::string(text);
    in6_addr probe;
    if (inet_pton(AF_INET6, result.host.c_str(), &probe) != 1) {
      fail(error, "invalid IPv6 address: " + result.host);
      return std::nullopt;
    }
    return result;
  }
  // Without a colon first_colon is npos and substr() takes all of the text. ":4569" leaves an
  // empty host and fails; "host:" fails in parse_port().
  result.host = std::string(text.substr(0, first_colon));
  if (result.host.empty()) {
    fail(error, "no host given");
    return std::nullopt;
  }
  if (!valid_host_chars(result.host)) {
    fail(error, "invalid host name: " + result.host);
    return std::nullopt;
  }
  if (first_colon != std::string_view::npos &&
      !parse_port(text.substr(first_colon + 1), &result.port, error)) {
    return std::nullopt;
  }
  return result;
}

std::optional<SocketAddress> SocketAddress::from_sockaddr(const sockaddr* addr, socklen_t len) {
  if (!addr) return std::nullopt;
  SocketAddress out;
  if (addr->sa_family == AF_INET && len >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    std::memcpy(&out.storage_, addr, sizeof(sockaddr_in));
    out.length_ = sizeof(sockaddr_in);
    return out;
  }
  if (addr->sa_family == AF_INET6 && len >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 v6;
    std::memcpy(&v6, addr, sizeof v6);
    // A dual-stack socket reports an IPv4 peer as ::ffff:a.b.c.d. The last four of the 16 bytes
    // are the IPv4 address; port and address are already in network order and are copied
    // unswapped.
    if (is_mapped_v4(v6.sin6_addr)) {
      sockaddr_in v4{};
      v4.sin_family = AF_INET;
      v4.sin_port = v6.sin6_port;
      std::memcpy(&v4.sin_addr, v6.sin6_addr.s6_addr + 12, 4);
      std::memcpy(&out.storage_, &v4, sizeof v4);
      out.length_ = sizeof v4;
      return out;
    }
    std::memcpy(&out.storage_, &v6, sizeof v6);
    out.length_ = sizeof v6;
    return out;
  }
  return std::nullopt;
}

std::optional<SocketAddress> SocketAddress::from_numeric(std::string_view ip, uint16_t port) {
  const std::string text(ip);
  sockaddr_in v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    return from_sockaddr(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
  }
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    return from_sockaddr(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
  }
  return std::nullopt;
}

// The optional can be dereferenced unchecked because the literal is a valid address; the same goes
// for loopback_v6().
SocketAddress SocketAddress::loopback_v4(uint16_t port) { return *from_numeric("127.0.0.1", port); }

SocketAddress SocketAddress::loopback_v6(uint16_t port) { return *from_numeric("::1", port); }

bool SocketAddress::is_loopback() const {
  if (is_v4()) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage_);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (is_v6()) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage_);
    return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
  }
  return false;
}

bool SocketAddress::is_callable() const {
  if (is_v4()) {
    const uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr.s_addr);
    const bool this_network = (a >> 24) == 0;
    const bool multicast = (a >> 28) == 0xE;
    return !this_network && !multicast && a != 0xFFFFFFFFu;
  }
  if (is_v6()) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage_);
    return !IN6_IS_ADDR_UNSPECIFIED(&v6->sin6_addr) && !IN6_IS_ADDR_MULTICAST(&v6->sin6_addr);
  }
  return false;
}

uint16_t SocketAddress::port() const {
  if (is_v4()) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
  if (is_v6()) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
  return 0;
}

// An empty address has no port field: setting does nothing and port() gives 0.
void SocketAddress::set_port(uint16_t port) {
  if (is_v4()) reinterpret_cast<sockaddr_in*>(&storage_)->sin_port = htons(port);
  if (is_v6()) reinterpret_cast<sockaddr_in6*>(&storage_)->sin6_port = htons(port);
}

// The result is IPv6, so it does not compare equal to the IPv4 address it came from. Hand it to a
// socket; do not store it as a peer's key.
SocketAddress SocketAddress::as_v6_mapped() const {
  if (!is_v4()) return *this;
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage_);
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = v4->sin_port;
  v6.sin6_addr.s6_addr[10] = 0xFF;
  v6.sin6_addr.s6_addr[11] = 0xFF;
  std::memcpy(v6.sin6_addr.s6_addr + 12, &v4->sin_addr, 4);
  SocketAddress out;
  std::memcpy(&out.storage_, &v6, sizeof v6);
  out.length_ = sizeof v6;
  return out;
}

std::string SocketAddress::host_string() const {
  char text[INET6_ADDRSTRLEN] = {};
  if (is_v4()) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr, text,
              sizeof text);
  } else if (is_v6()) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr, text,
              sizeof text);
  }
  return text;
}

std::string SocketAddress::to_string() const {
  if (empty()) return "(none)";
  const std::string port_text = std::to_string(port());
  // Brackets keep the port's colon apart from those of an IPv6 address.
  return is_v6() ? "[" + host_string() + "]:" + port_text : host_string() + ":" + port_text;
}

namespace {

// (family, address octets, port, scope) as a comparable tuple.
std::tuple<int, std::string, uint16_t, uint32_t> key(const SocketAddress& a) {
  // Comparing fields rather than storage_ leaves out flow info and padding, which may differ for
  // one peer. The scope stays in, since fe80::1 on two interfaces can name two hosts. Two empty
  // addresses are equal.
  std::string octets;
  uint32_t scope = 0;
  if (a.is_v4()) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(a.data());
    octets.assign(reinterpret_cast<const char*>(&v4->sin_addr), 4);
  } else if (a.is_v6()) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a.data());
    octets.assign(reinterpret_cast<const char*>(&v6->sin6_addr), 16);
    scope = v6->sin6_scope_id;
  }
  return {a.family(), octets, a.port(), scope};
}

}  // namespace

bool SocketAddress::operator==(const SocketAddress& o) const { return key(*this) == key(o); }

bool SocketAddress::operator<(const SocketAddress& o) const { return key(*this) < key(o); }

}  // namespace kalvane::transport
