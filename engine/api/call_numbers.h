// Source call numbers: random, never 0 or 1, and kept out of use for a
// while after they were handed out, so that a stale call on a server with
// the same number cannot swallow a new one. Allocation never loops: when
// every number is taken it says so. The quarantine list is bounded in time
// and length, so a flood of short calls cannot exhaust the space.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <utility>

#include "session/channel.h"

namespace kalvane::api {

class CallNumbers {
 public:
  using InUse = std::function<bool(uint16_t)>;
  static constexpr session::Millis kQuarantine = 60000;
  static constexpr size_t kMaxQuarantined = 8192;

  explicit CallNumbers(uint32_t seed, size_t max_quarantined = kMaxQuarantined);

  // A number neither live (as `live` tells) nor quarantined; 0 when none.
  uint16_t take(session::Millis now, const InUse& live);
  // Ends the quarantine of numbers handed out long enough ago.
  void expire(session::Millis now);
  size_t quarantined() const { return recent_.size(); }

 private:
  bool free(uint16_t n, const InUse& live) const;

  std::mt19937 random_;
  size_t max_quarantined_;
  std::bitset<0x8000> quarantined_;
  std::deque<std::pair<uint16_t, session::Millis>> recent_;  // oldest first
};

}  // namespace kalvane::api
