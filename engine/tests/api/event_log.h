// Collects engine events from the callback, for tests of the C interface.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "iaxc.h"
#include "wait_scale.h"

namespace kalvane::api::testing {

// Keeps engine events in arrival order in one process-wide log. The engine calls callback(), which
// hands each event to add(); level events are dropped there, before the hook or a waiting test can
// see them. Tests drain the log with take() or pull out one event with wait_for(), and clear()
// separates scenarios.
class EventLog {
 public:
  static EventLog& instance() {
    static EventLog log;
    return log;
  }
  static int callback(iaxc_event e) {
    instance().add(e);
    return 1;
  }

  void add(const iaxc_event& e) {
    std::function<void(const iaxc_event&)> hook;
    {
      std::lock_guard<std::mutex> g(mutex_);
      if (e.type == IAXC_EVENT_LEVELS) return;
      events_.push_back(e);
      // Copied under the lock but run after it is released, so a hook may itself call take() or
      // set_hook() without deadlocking.
      hook = hook_;
    }
    cv_.notify_all();
    if (hook) hook(e);
  }
  void clear() {
    std::lock_guard<std::mutex> g(mutex_);
    events_.clear();
  }
  void set_hook(std::function<void(const iaxc_event&)> hook) {
    std::lock_guard<std::mutex> g(mutex_);
    hook_ = std::move(hook);
  }
  std::vector<iaxc_event> take() {
    std::lock_guard<std::mutex> g(mutex_);
    auto out = std::move(events_);
    events_.clear();
    return out;
  }
  // Waits (bounded) for an event that `match` accepts; removes and returns it.
  bool wait_for(const std::function<bool(const iaxc_event&)>& match, iaxc_event* found = nullptr,
                int timeout_ms = 5000) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Fixed once, so unrelated events that wake the loop do not extend the wait.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(kalvane::test::ScaledWaitMs(timeout_ms));
    for (;;) {
      for (auto it = events_.begin(); it != events_.end(); ++it) {
        // Runs with the mutex held: `match` must not call back into the log.
        if (match(*it)) {
          if (found) *found = *it;
          events_.erase(it);
          return true;
        }
      }
      if (cv_.wait_until(lock, until) == std::cv_status::timeout) return false;
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<iaxc_event> events_;
  std::function<void(const iaxc_event&)> hook_;
};

inline bool is_text(const iaxc_event& e, const std::string& part) {
  return e.type == IAXC_EVENT_TEXT &&
         std::string(e.ev.text.message).find(part) != std::string::npos;
}
inline bool is_state(const iaxc_event& e, int call) {
  return e.type == IAXC_EVENT_STATE && e.ev.call.callNo == call;
}

}  // namespace kalvane::api::testing
