#include "app/Bridge.h"

#include <atomic>
#include <mutex>
#include <new>

namespace {

std::mutex targetMutex;
wxEvtHandler* target = nullptr;
std::atomic<int> liveCopies{0};

}  // namespace

void EventCopyDeleter::operator()(iaxc_event* e) const {
  --liveCopies;
  delete e;
}

EventCopy MakeEventCopy(const iaxc_event& record) {
  EventCopy copy(new (std::nothrow) iaxc_event(record));
  if (copy) {
    ++liveCopies;
    copy->next = nullptr;  // the engine's queue link means nothing here
  }
  return copy;
}

int LiveEventCopies() { return liveCopies.load(); }

void SetEngineEventTarget(wxEvtHandler* handler) {
  std::lock_guard<std::mutex> lock(targetMutex);
  target = handler;
}

EngineEvent::EngineEvent(const iaxc_event& record)
    : wxCommandEvent(wxEVT_COMMAND_MENU_SELECTED, kEngineEventId), record_(MakeEventCopy(record)) {
  SetClientData(record_.get());
}

EngineEvent::EngineEvent(const EngineEvent& other)
    : wxCommandEvent(other), record_(std::move(other.record_)) {
  SetClientData(record_.get());
}

EventCopy EngineEvent::TakeRecord() {
  SetClientData(nullptr);
  return std::move(record_);
}

extern "C" int on_callback(iaxc_event e) {
  EngineEvent event(e);
  if (!event.GetClientData()) return 1;  // out of memory: the event is dropped
  // Posting only queues a clone; holding the lock keeps the target alive.
  std::lock_guard<std::mutex> lock(targetMutex);
  if (target) wxPostEvent(target, event);
  return 1;
}
