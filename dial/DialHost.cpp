/*
 * Judges from the text alone, with no name lookup, whether a call may go to a host. IsDialableHost
 * sorts the text by its form: a bracket or two colons mean IPv6, otherwise one optional port is
 * cut off and the rest is tried as a dotted quad, then as a name. IPv4 addresses and IPv6 literals
 * that wrap one share the range rule in CallableV4.
 */
#include "dial/DialHost.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <cstdint>
#include <string>

namespace {

bool IsPort(const wxString& text) {
  // Five digits at most keep the sum at 99999 or below, so it cannot overflow; "65536" gets
  // through the loop and fails the range test.
  if (text.empty() || text.length() > 5) return false;
  long port = 0;
  for (wxUniChar c : text) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + static_cast<long>(c.GetValue() - '0');
  }
  return port >= 1 && port <= 65535;
}

bool CallableV4(uint32_t a) {
  const bool thisNetwork = (a >> 24) == 0;
  const bool multicast = (a >> 28) == 0xE;
  return !thisNetwork && !multicast && a != 0xFFFFFFFFu;
}

bool IsDottedQuad(const std::string& text, uint32_t* address) {
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) != 1) return false;
  *address = ntohl(v4.s_addr);
  return true;
}

bool CallableV6Literal(const std::string& text) {
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_UNSPECIFIED(&v6) || IN6_IS_ADDR_MULTICAST(&v6)) return false;
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    const uint32_t a = (uint32_t{v6.s6_addr[12]} << 24) | (uint32_t{v6.s6_addr[13]} << 16) |
                       (uint32_t{v6.s6_addr[14]} << 8) | v6.s6_addr[15];
    return CallableV4(a);
  }
  return true;
}

bool IsName(const wxString& name) {
  if (name.empty() || name.StartsWith(".") || name.StartsWith("-")) return false;
  bool letter = false;
  for (wxUniChar c : name) {
    if (!c.IsAscii()) {
      letter = true;  // an international name
      continue;
    }
    const unsigned char a = static_cast<unsigned char>(c.GetValue());
    if (std::isalpha(a)) {
      letter = true;
    } else if (!std::isdigit(a) && a != '-' && a != '.' && a != '_') {
      return false;
    }
  }
  if (!letter) return false;
  // Hexadecimal and octal forms ("0x7f.1") are addresses to a resolver.
  in_addr ignored{};
  return inet_aton(std::string(name.utf8_str()).c_str(), &ignored) == 0;
}

}  // namespace

bool IsDialableHost(const wxString& host) {
  if (host.StartsWith("[")) {
    const int close = host.Find(']');
    if (close == wxNOT_FOUND) return false;
    const wxString rest = host.Mid(close + 1);
    if (!rest.empty() && !(rest.StartsWith(":") && IsPort(rest.Mid(1)))) return false;
    return CallableV6Literal(std::string(host.Mid(1, close - 1).utf8_str()));
  }
  // Two colons cannot be "host:port", so an IPv6 literal needs brackets to carry a port.
  if (host.Freq(':') >= 2) return CallableV6Literal(std::string(host.utf8_str()));
  wxString name = host;
  if (host.Contains(":")) {
    name = host.BeforeFirst(':');
    if (!IsPort(host.AfterFirst(':'))) return false;
  }
  uint32_t address = 0;
  if (IsDottedQuad(std::string(name.utf8_str()), &address)) return CallableV4(address);
  return IsName(name);
}
