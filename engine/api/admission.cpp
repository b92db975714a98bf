#include "api/admission.h"

#include <algorithm>
#include <cstdlib>

#include "protocol/md5.h"

namespace kalvane::api {

// --- RateLimiter -----------------------------------------------------------

RateLimiter::RateLimiter(Rates rates) : rates_(rates) {
  total_.level = rates_.total_burst;
  overflow_.level = rates_.source_burst;
}

bool RateLimiter::take(Bucket& b, double rate, double burst, Millis now) const {
  if (now > b.at) {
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

std::string CallTokens::digest(const std::string& address, long long seconds) const {
  return proto::md5_hex(secret_ + "|" + address + "|" + std::to_string(seconds) + "|" + secret_);
}

std::string CallTokens::issue(const std::string& address, Millis now) const {
  const long long seconds = now / 1000;
  return std::to_string(seconds) + "?" + digest(address, seconds);
}

bool CallTokens::valid(const std::string& token, const std::string& address, Millis now) const {
  const size_t mark = token.find('?');
  if (mark == std::string::npos || mark == 0 || mark > 19) return false;
  const std::string when = token.substr(0, mark);
  if (!std::all_of(when.begin(), when.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const long long seconds = std::strtoll(when.c_str(), nullptr, 10);
  const long long age_ms = now - seconds * 1000;
  if (age_ms < 0 || age_ms > kLifetime + 1000) return false;
  return token.substr(mark + 1) == digest(address, seconds);
}

// --- TextThrottle ----------------------------------------------------------

bool TextThrottle::allow(const std::string& address, Millis now) {
  while (!recent_.empty() && now - recent_.front() >= kPeriod) recent_.pop_front();
  auto it = last_.find(address);
  const bool told_lately = it != last_.end() && now - it->second < kPeriod;
  if (told_lately || recent_.size() >= static_cast<size_t>(kMaxPerMinute)) {
    ++suppressed_;
    return false;
  }
  if (it == last_.end() && last_.size() >= kMaxAddresses) {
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
    auto it = count_.find(order_.front());
    if (--it->second == 0) count_.erase(it);
    order_.pop_front();
  }
}

bool CalledPeers::contains(const std::string& address) const { return count_.count(address) > 0; }

}  // namespace kalvane::api
