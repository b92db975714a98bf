// Events on their way to the program's callback: queued in the order the
// engine makes them and handed over by whichever thread gets to deliver
// first. No engine lock is held while the callback runs, so the callback
// may call into the engine; events it causes queue behind the current one.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>

#include "iaxc.h"
#include "protocol/text.h"
#include "session/call.h"

namespace kalvane::api {

class EventQueue {
 public:
  void set_callback(iaxc_event_callback_t callback) { callback_.store(callback); }
  void push(iaxc_event event);
  // Delivers what is queued unless another thread is delivering already (it
  // then delivers these too, in order).
  void deliver();
  void clear();
  bool empty() const;

 private:
  static constexpr size_t kLimit = 4096;  // without a reader, the oldest go

  mutable std::mutex queue_mutex_;
  std::deque<iaxc_event> queue_;
  std::mutex delivery_mutex_;
  std::atomic<iaxc_event_callback_t> callback_{nullptr};
};

// Builders for the event records. Every string passes proto::clean_text on
// its way in: valid UTF-8 without control characters (a peer's message keeps
// its lines), cut on a character boundary to fit, terminated.
iaxc_event text_event(int type, int call, const std::string& message);
iaxc_event netstat_event(int call, const session::CallQuality& quality);
void copy_text(char (&field)[IAXC_EVENT_BUFSIZ], const std::string& text,
               proto::TextKind kind = proto::TextKind::kLine);

}  // namespace kalvane::api
