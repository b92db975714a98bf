// Carries engine events from the engine's threads onto the GUI thread.
#pragma once

#include <wx/event.h>

#include <memory>

#include "iaxc.h"

// The engine's events reach the window as menu commands with this id.
constexpr int kEngineEventId = 500;

// The engine's event callback: copies the record and posts it to the main
// window as a menu command with kEngineEventId. Always returns 1.
extern "C" int on_callback(iaxc_event e);

// The window that receives the posted events; null drops them. The main
// window sets itself when built and clears itself when destroyed, so no
// event is ever posted to a window that is gone.
void SetEngineEventTarget(wxEvtHandler* target);

// A heap copy of an engine record; counted so that tests see every one freed.
struct EventCopyDeleter {
  void operator()(iaxc_event* e) const;
};
using EventCopy = std::unique_ptr<iaxc_event, EventCopyDeleter>;

// Null when memory runs out.
EventCopy MakeEventCopy(const iaxc_event& record);
// Copies alive in the whole process.
int LiveEventCopies();

// A posted engine event owns its copy: the handler takes it, and an event
// that is never handled frees it when destroyed. The client data points to
// the copy as long as the event owns it.
class EngineEvent : public wxCommandEvent {
 public:
  explicit EngineEvent(const iaxc_event& record);
  EngineEvent(const EngineEvent& other);
  wxEvent* Clone() const override { return new EngineEvent(*this); }

  EventCopy TakeRecord();

 private:
  mutable EventCopy record_;  // moves to the clone that gets queued
};
