// At most `burst` events at once and `perSecond` on average after that (a
// token bucket), against a steady clock in milliseconds.
#pragma once

#include <algorithm>
#include <cstdint>

namespace links {

class RateLimit {
 public:
  RateLimit(double burst, double perSecond)
      : burst_(burst), perSecond_(perSecond), tokens_(burst) {}

  // True when one more may happen at `nowMs`, and counts it.
  bool Take(int64_t nowMs) {
    if (started_) tokens_ = std::min(burst_, tokens_ + (nowMs - lastMs_) * perSecond_ / 1000.0);
    started_ = true;
    lastMs_ = nowMs;
    if (tokens_ < 1.0) return false;
    tokens_ -= 1.0;
    return true;
  }

 private:
  double burst_;
  double perSecond_;
  double tokens_;
  int64_t lastMs_ = 0;
  bool started_ = false;
};

}  // namespace links
