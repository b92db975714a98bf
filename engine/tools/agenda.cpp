#include "agenda.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kalvane::tools {

Agenda::Agenda() : wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Agenda::~Agenda() {
  if (wake_fd_ >= 0) close(wake_fd_);
}

void Agenda::at(long delay_ms, std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back({Clock::now() + std::chrono::milliseconds(delay_ms), std::move(fn)});
  }
  const uint64_t one = 1;
  if (wake_fd_ >= 0 && write(wake_fd_, &one, sizeof one) < 0) {
    // The counter is full: the waiter is woken already.
  }
}

void Agenda::run_due(Clock::time_point now) {
  uint64_t count;
  while (wake_fd_ >= 0 && read(wake_fd_, &count, sizeof count) > 0) {
  }
  std::vector<std::function<void()>> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stable: items due at once run in the order they were queued.
    auto split = std::stable_partition(items_.begin(), items_.end(),
                                       [now](const Item &i) { return i.when <= now; });
    for (auto it = items_.begin(); it != split; ++it) due.push_back(std::move(it->fn));
    items_.erase(items_.begin(), split);
  }
  for (auto &fn : due) fn();
}

Agenda::Clock::time_point Agenda::next() const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto t = Clock::time_point::max();
  for (const Item &i : items_) t = std::min(t, i.when);
  return t;
}

int timeout_until(Agenda::Clock::time_point until, Agenda::Clock::time_point now) {
  if (until == Agenda::Clock::time_point::max()) return -1;
  if (until <= now) return 0;
  // Rounded up: waking a little late is harmless, early costs another pass.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
  return static_cast<int>(std::min<long long>(ms, std::numeric_limits<int>::max()));
}

}  // namespace kalvane::tools
