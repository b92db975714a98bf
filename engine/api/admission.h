// Who may start a call here, and how much an unknown sender can make us
// send. Calls are taken from the user's servers and from peers the user
// called; from anywhere else only when the user allows direct calls. Every
// call, the server's too, first needs a call token that proves the sender's
// address. Replies to
// unsolicited frames and the texts about refused calls are rate limited per
// source, so a flood costs bounded CPU here and in the window. Keys are
// address strings; nothing here touches the network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "session/channel.h"

namespace kalvane::api {

using session::Millis;

// Token buckets per source plus one for all sources together. The table of
// sources is bounded; when it is full, unknown sources share one bucket.
class RateLimiter {
 public:
  struct Rates {
    double per_source = 20;  // replies per second
    double source_burst = 40;
    double total = 2000;
    double total_burst = 4000;
    size_t max_sources = 4096;
  };
  explicit RateLimiter(Rates rates);
  // True (and one unit spent) when `source` may have one more reply now.
  bool allow(const std::string& source, Millis now);
  size_t sources() const { return buckets_.size(); }

 private:
  struct Bucket {
    double level = 0;
    Millis at = 0;
  };
  bool take(Bucket& b, double rate, double burst, Millis now) const;
  void prune(Millis now);

  Rates rates_;
  Bucket total_;
  Bucket overflow_;
  Millis pruned_at_ = -(Millis{1} << 40);
  std::unordered_map<std::string, Bucket> buckets_;
};

// Call tokens: "<seconds>?<serial><hex digest>", the digest over a
// per-engine secret, the sender's address, the time and a serial number (so
// that two tokens are never the same); valid for ten seconds from that
// address, and for one call: a redeemed token is remembered until it expires.
class CallTokens {
 public:
  static constexpr Millis kLifetime = 10000;
  // More redeemed tokens than the NEW rate limits let through in a lifetime.
  static constexpr size_t kMaxRedeemed = 65536;
  explicit CallTokens(std::string secret);
  std::string issue(const std::string& address, Millis now);
  bool valid(const std::string& token, const std::string& address, Millis now) const;
  // valid() and never redeemed before; it is then spent.
  bool redeem(const std::string& token, const std::string& address, Millis now);

 private:
  std::string digest(const std::string& address, long long seconds,
                     const std::string& serial) const;
  void forget_expired(Millis now);
  std::string secret_;
  uint32_t serial_ = 0;
  std::deque<std::pair<Millis, std::string>> redeemed_order_;  // (expiry, token)
  std::unordered_set<std::string> redeemed_;
};

// At most one text per address a minute, and at most kMaxPerMinute in all;
// the ones held back are counted so the next text can say how many.
class TextThrottle {
 public:
  static constexpr Millis kPeriod = 60000;
  static constexpr int kMaxPerMinute = 10;
  static constexpr size_t kMaxAddresses = 4096;
  // True when a text about `address` may go out now.
  bool allow(const std::string& address, Millis now);
  // Texts held back since the last one allowed; resets.
  int take_suppressed();

 private:
  std::unordered_map<std::string, Millis> last_;
  std::deque<Millis> recent_;
  int suppressed_ = 0;
};

// Addresses the user called in this session: the most recent ones.
class CalledPeers {
 public:
  static constexpr size_t kMax = 256;
  void add(const std::string& address);
  bool contains(const std::string& address) const;

 private:
  std::deque<std::string> order_;
  std::unordered_map<std::string, int> count_;
};

}  // namespace kalvane::api
