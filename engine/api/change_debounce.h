// Turns a burst of network changes (an interface going down sends several
// address and route messages; a flapping link sends them without end) into
// one action: soon after the burst is quiet, at the latest a second after it
// began, and never more often than every two seconds.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kalvane::api {

class ChangeDebounce {
 public:
  static constexpr int64_t kQuietMs = 300;
  static constexpr int64_t kLongestMs = 1000;
  static constexpr int64_t kGapMs = 2000;
  static constexpr int64_t kNever = INT64_MAX;

  void note(int64_t now) {
    if (!pending_) first_ = now;
    pending_ = true;
    last_ = now;
  }
  // True once when the burst noted so far is to be acted on.
  bool due(int64_t now) {
    if (!pending_ || now < deadline()) return false;
    pending_ = false;
    fired_ = now;
    return true;
  }
  int64_t next_wake() const { return pending_ ? deadline() : kNever; }

 private:
  int64_t deadline() const {
    const int64_t settled = std::min(last_ + kQuietMs, first_ + kLongestMs);
    return fired_ == kNever ? settled : std::max(settled, fired_ + kGapMs);
  }

  bool pending_ = false;
  int64_t first_ = 0;
  int64_t last_ = 0;
  int64_t fired_ = kNever;
};

}  // namespace kalvane::api
