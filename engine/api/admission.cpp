/*
 * Keeps the bounded bookkeeping behind four separate decisions: refilling buckets that limit
 * replies, digest-sealed call tokens that can be spent once, a cap on texts about refused calls,
 * and a counted queue of called peers. Callers pass in the time in milliseconds, and ageing works
 * on differences from stored times. There is no timer: old records are dropped in passing, when a
 * call finds a table full or a queue's front out of date.
 */
#include "api/admission.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "protocol/md5.h"

namespace kalvane::api {

// --- RateLimiter -----------------------------------------------------------

RateLimiter::RateLimiter(Rates rates) : rates_(rates) {
  // Both shared buckets start full, so the first burst passes without waiting for a refill.
  total_.level = rates_.total_burst;
  overflow_.level = rates_.source_burst;
}

bool RateLimiter::take(Bucket& b, double rate, double burst, Millis now) const {
  if (now > b.at) {
    // At 20 units a second, 250 ms adds 5 units, never beyond the burst; a clock that stands still
    // or steps back adds nothing.
    b.level = std::min(burst, b.level + rate * static_cast<double>(now - b.at) / 1000.0);
    b.at = now;
  }
  if (b.level < 1) return false;
  b.level -= 1;
  return true;
}

void RateLimiter::prune(Millis now) {
  if (now - pruned_at_ < 1000) return;  // a full table costs one sweep a second at most
  pruned_at_ = now;
  // A bucket that has refilled is the same as no bucket.
  const Millis full = static_cast<Millis>(1000.0 * rates_.source_burst / rates_.per_source) + 1;
  // With the default rates a bucket refills within 1000 * 40 / 20 + 1 = 2001 ms, so one idle for
  // longer can be dropped without giving its source anything extra.
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    it = now - it->second.at > full ? buckets_.erase(it) : std::next(it);
  }
}

bool RateLimiter::allow(const std::string& source, Millis now) {
  auto it = buckets_.find(source);
  if (it == buckets_.end()) {
    if (buckets_.size() >= rates_.max_sources) prune(now);
    if (buckets_.size() < rates_.max_sources) {
      it = buckets_.emplace(source, Bucket{rates_.source_burst, now}).first;
    }
  }
  Bucket& mine = it != buckets_.end() ? it->second : overflow_;
  // The source's own budget first: a flooding source must not spend the total.
  if (!take(mine, rates_.per_source, rates_.source_burst, now)) return false;
  return take(total_, rates_.total, rates_.total_burst, now);
}

// --- CallTokens ------------------------------------------------------------

CallTokens::CallTokens(std::string secret) : secret_(std::move(secret)) {}

namespace {
constexpr size_t kSerialDigits = 8;
}

std::string CallTokens::digest(const std::string& address, long long seconds,
                               const std::string& serial) const {
  return proto::md5_hex(secret_ + "|" + address + "|" + std::to_string(seconds) + "|" + serial +
                        "|" + secret_);
}

std::string CallTokens::issue(const std::string& address, Millis now) {
  const long long seconds = now / 1000;
  char serial[kSerialDigits + 1];
  // The fixed width of eight hex digits lets valid() split serial from digest without a separator.
  std::snprintf(serial, sizeof serial, "%08x", static_cast<unsigned>(serial_++));
  return std::to_string(seconds) + "?" + serial + digest(address, seconds, serial);
}

bool CallTokens::valid(const std::string& token, const std::string& address, Millis now) const {
  const size_t mark = token.find('?');
  if (mark == std::string::npos || mark == 0 || mark > 19) return false;
  const std::string when = token.substr(0, mark);
  if (!std::all_of(when.begin(), when.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const long long seconds = std::strtoll(when.c_str(), nullptr, 10);
  const long long age_ms = now - seconds * 1000;
  // The extra second makes up for the milliseconds issue() drops: a token issued at 5999 ms
  // carries 5, so at 15999 ms its age reads 10999 and it still passes.
  if (age_ms < 0 || age_ms > kLifetime + 1000) return false;
  const std::string rest = token.substr(mark + 1);
  if (rest.size() <= kSerialDigits) return false;
  // Recomputed with the address presenting the token, so one issued to another address does not
  // match.
  return rest.substr(kSerialDigits) == digest(address, seconds, rest.substr(0, kSerialDigits));
}

void CallTokens::forget_expired(Millis now) {
  // Strictly less, because valid() still accepts a token at its exact expiry; forgetting it then
  // would let it be redeemed twice.
  while (!redeemed_order_.empty() && redeemed_order_.front().first < now) {
    redeemed_.erase(redeemed_order_.front().second);
    redeemed_order_.pop_front();
  }
}

bool CallTokens::redeem(const std::string& token, const std::string& address, Millis now) {
  if (!valid(token, address, now)) return false;
  forget_expired(now);
  if (redeemed_.count(token) > 0) return false;
  if (redeemed_.size() >= kMaxRedeemed) return false;  // cannot remember it: refused
  // Valid tokens are issued in order of time, so expiries queue in order.
  const long long seconds = std::strtoll(token.c_str(), nullptr, 10);
  redeemed_.insert(token);
  redeemed_order_.emplace_back(seconds * 1000 + kLifetime + 1000, token);
  return true;
}

// --- TextThrottle ----------------------------------------------------------

bool TextThrottle::allow(const std::string& address, Millis now) {
  while (!recent_.empty() && now - recent_.front() >= kPeriod) recent_.pop_front();
  auto it = last_.find(address);
  const bool told_lately = it != last_.end() && now - it->second < kPeriod;
  // A refused text leaves last_ and recent_ alone, so repeated attempts do not lengthen the wait.
  if (told_lately || recent_.size() >= static_cast<size_t>(kMaxPerMinute)) {
    ++suppressed_;
    return false;
  }
  if (it == last_.end() && last_.size() >= kMaxAddresses) {
    // An address last told a full period ago is treated like an unknown one, so its record can go.
    for (auto i = last_.begin(); i != last_.end();) {
      i = now - i->second >= kPeriod ? last_.erase(i) : std::next(i);
    }
    if (last_.size() >= kMaxAddresses) {
      ++suppressed_;
      return false;
    }
  }
  last_[address] = now;
  recent_.push_back(now);
  return true;
}

int TextThrottle::take_suppressed() {
  const int n = suppressed_;
  suppressed_ = 0;
  return n;
}

// --- CalledPeers -----------------------------------------------------------

void CalledPeers::add(const std::string& address) {
  order_.push_back(address);
  ++count_[address];
  if (order_.size() > kMax) {
    // An address added twice is queued twice with count 2, and stays known until both places have
    // left the queue.
    auto it = count_.find(order_.front());
    if (--it->second == 0) count_.erase(it);
    order_.pop_front();
  }
}

bool CalledPeers::contains(const std::string& address) const { return count_.count(address) > 0; }

}  // namespace kalvane::api
