// Intercom calls answer themselves: a call ringing in to the "intercom"
// context with the right code sounds the intercom tone, and after a pause
// for the tone is answered on the speaker. The code is checked once per
// call against the guard on guessing; a locked-out source is refused.
#pragma once

#include <wx/string.h>
#include <wx/timer.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "iaxc.h"

namespace calls {

class IntercomAnswer {
 public:
  // The tone sounds this long before the call opens.
  static constexpr int kPauseMs = 1000;
  // Answers the call ringing at an appearance; false when none rings there.
  using Answer = std::function<bool(int callNo)>;

  explicit IntercomAnswer(Answer answer);
  IntercomAnswer(const IntercomAnswer&) = delete;
  IntercomAnswer& operator=(const IntercomAnswer&) = delete;

  // A call ringing in. False when it is no intercom call (it rings as any
  // call); true when it was dealt with here: refused, left to ring silently
  // (a wrong code), or to be answered after the pause. A call reported
  // ringing again is not checked again.
  bool Ringing(const iaxc_ev_call_state& call, const wxString& intercomCode);
  // The appearance no longer rings in (answered, refused, gone): an answer
  // still waiting for the pause is dropped, and a new call there is checked.
  void StoppedRinging(int callNo);

 private:
  // A one-shot timer: the GUI thread goes on handling events in the pause.
  class Pause : public wxTimer {
   public:
    explicit Pause(std::function<void()> done) : done_(std::move(done)) {}
    void Notify() override { done_(); }

   private:
    std::function<void()> done_;
  };
  void PauseOver(int callNo);

  Answer answer_;
  // One pause per appearance, made when first needed and kept (never
  // destroyed from its own notification).
  std::map<int, std::unique_ptr<Pause>> pauses_;
  std::set<int> checked_;  // calls whose code was checked, while they ring
  std::set<int> waiting_;  // calls to answer when their pause is over
};

}  // namespace calls
