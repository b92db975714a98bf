#include "api/call_numbers.h"

#include "protocol/frame.h"

namespace kalvane::api {

namespace {
constexpr uint16_t kFirst = 2;  // 1 is what servers answer from when they keep no state
constexpr int kRandomTries = 32;
}  // namespace

CallNumbers::CallNumbers(uint32_t seed, size_t max_quarantined)
    : random_(seed), max_quarantined_(max_quarantined) {}

bool CallNumbers::free(uint16_t n, const InUse& live) const {
  return !quarantined_.test(n) && !(live && live(n));
}

uint16_t CallNumbers::take(session::Millis now, const InUse& live) {
  expire(now);
  std::uniform_int_distribution<int> pick(kFirst, proto::kMaxCallNumber);
  uint16_t found = 0;
  for (int i = 0; i < kRandomTries && !found; ++i) {
    const auto n = static_cast<uint16_t>(pick(random_));
    if (free(n, live)) found = n;
  }
  if (!found) {
    // Crowded: one pass over the whole space from a random place.
    const int span = proto::kMaxCallNumber - kFirst + 1;
    const int start = pick(random_) - kFirst;
    for (int i = 0; i < span && !found; ++i) {
      const auto n = static_cast<uint16_t>(kFirst + (start + i) % span);
      if (free(n, live)) found = n;
    }
  }
  if (!found) return 0;
  // The oldest quarantined number goes back first when the list is full.
  while (recent_.size() >= max_quarantined_) {
    quarantined_.reset(recent_.front().first);
    recent_.pop_front();
  }
  quarantined_.set(found);
  recent_.emplace_back(found, now);
  return found;
}

void CallNumbers::expire(session::Millis now) {
  while (!recent_.empty() && now - recent_.front().second > kQuarantine) {
    quarantined_.reset(recent_.front().first);
    recent_.pop_front();
  }
}

}  // namespace kalvane::api
