// The last address each server name resolved to. A name that stops
// resolving (a DNS outage, a VPN gone) keeps it for a while, so that
// registrations and calls go on; the user is told once per outage.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "protocol/clock.h"
#include "transport/address.h"

namespace kalvane::api {

class NameCache {
 public:
  static constexpr int64_t kKeepMs = 30 * 60 * 1000;

  // A fresh answer for `name`; ends an outage.
  void remember(const std::string& name, const transport::SocketAddress& address, int64_t now);
  // The last answer, unless it is older than kKeepMs.
  std::optional<transport::SocketAddress> last(const std::string& name, int64_t now) const;
  // True the first time it is asked during one outage of `name`.
  bool first_failure(const std::string& name);

 private:
  struct Entry {
    transport::SocketAddress address;
    int64_t at = 0;
    bool failing = false;
  };
  std::map<std::string, Entry> entries_;
};

}  // namespace kalvane::api
