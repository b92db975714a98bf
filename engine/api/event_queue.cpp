#include "api/event_queue.h"

#include <cstring>
#include <string>

namespace kalvane::api {

void EventQueue::push(iaxc_event event) {
  event.next = nullptr;
  std::lock_guard<std::mutex> g(queue_mutex_);
  // Levels come many times a second; only the latest waiting one matters.
  if (event.type == IAXC_EVENT_LEVELS && !queue_.empty() &&
      queue_.back().type == IAXC_EVENT_LEVELS) {
    queue_.back() = event;
    return;
  }
  if (queue_.size() >= kLimit) queue_.pop_front();
  queue_.push_back(event);
}

void EventQueue::deliver() {
  for (;;) {
    {
      std::unique_lock<std::mutex> delivering(delivery_mutex_, std::try_to_lock);
      if (!delivering.owns_lock()) return;  // the holder delivers ours too
      for (;;) {
        iaxc_event_callback_t callback = callback_.load();
        if (!callback) return;  // kept until a callback is installed
        iaxc_event event;
        {
          std::lock_guard<std::mutex> g(queue_mutex_);
          if (queue_.empty()) break;
          event = queue_.front();
          queue_.pop_front();
        }
        callback(event);
      }
    }
    // Another thread may have queued an event after our last look and given
    // up on delivering it because we held the delivery lock.
    if (empty() || !callback_.load()) return;
  }
}

void EventQueue::clear() {
  std::lock_guard<std::mutex> g(queue_mutex_);
  queue_.clear();
}

bool EventQueue::empty() const {
  std::lock_guard<std::mutex> g(queue_mutex_);
  return queue_.empty();
}

void copy_text(char (&field)[IAXC_EVENT_BUFSIZ], const std::string& text, proto::TextKind kind) {
  const std::string clean = proto::clean_text(text, kind, sizeof field - 1);
  std::memcpy(field, clean.data(), clean.size());
  field[clean.size()] = '\0';
}

iaxc_event text_event(int type, int call, const std::string& message) {
  iaxc_event e{};
  e.type = IAXC_EVENT_TEXT;
  e.ev.text.type = type;
  e.ev.text.callNo = call;
  copy_text(e.ev.text.message, message,
            type == IAXC_TEXT_TYPE_IAX ? proto::TextKind::kMessage : proto::TextKind::kLine);
  return e;
}

namespace {

iaxc_netstat netstat_of(const proto::ReceiveReport& r) {
  return {r.jitter_ms, r.loss_percent, r.lost, r.packets, r.delay_ms, r.dropped, r.out_of_order};
}

}  // namespace

iaxc_event netstat_event(int call, const session::CallQuality& quality) {
  iaxc_event e{};
  e.type = IAXC_EVENT_NETSTAT;
  e.ev.netstats.callNo = call;
  e.ev.netstats.rtt = quality.rtt_ms;
  e.ev.netstats.local = netstat_of(quality.local);
  e.ev.netstats.remote = netstat_of(quality.remote);
  return e;
}

}  // namespace kalvane::api
