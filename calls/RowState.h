// What each call row says its call is doing, as a pure table: the engine's
// state events (and the window's own notes: a transfer asked, a failure
// described) in, the State text of each row out. One row's event never
// changes another row.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <vector>

namespace calls {

enum class RowPhase {
  kFree,
  kCalling,       // outgoing, not yet ringing
  kConnecting,    // incoming, neither ringing nor answered yet
  kRingingOut,    // the far end rings
  kRingingIn,     // rings here
  kActive,        // answered, talking
  kHeld,          // on hold here (or not selected: neither sends nor hears)
  kHeldByPeer,    // the far end put it on hold
  kTransferring,  // a transfer was asked and the call is still up
  kFailed,        // busy, refused or failed: the word and reason come with it
  kEnded,         // the call on this row ended
};

// A tone the end of a call brings, besides the row's text.
enum class EndTone { kNone, kBusy, kCongestion };

class RowStates {
 public:
  explicit RowStates(size_t rows = 0) : rows_(rows) {}

  size_t Size() const { return rows_.size(); }
  // A state event of appearance `callNo` at `nowMs` of a steady clock.
  void OnState(int callNo, int state, int64_t nowMs);
  // The user asked to transfer the call on `callNo`: the row says so until
  // the call ends.
  void OnTransfer(int callNo);
  // Why the call on `callNo` ended (`word` such as "busy", "failed",
  // `reason` in the user's words): kept until the appearance is used again.
  void OnFailure(int callNo, const wxString& word, const wxString& reason, EndTone tone);

  RowPhase Phase(int callNo) const;
  // The State cell: the phase's word, with the running time for an active or
  // held call ("active 1:05").
  wxString Text(int callNo, int64_t nowMs) const;
  // The failure's reason, "" while none is kept.
  wxString Reason(int callNo) const;
  // The tone of the last failure, handed out once; kNone otherwise.
  EndTone TakeTone(int callNo);
  // True while a row shows a running time: only then does the list need a
  // ticking timer.
  bool AnyTimed() const;
  // The selected call on hold here: Hold reads "Resume".
  bool Held(int callNo) const { return Phase(callNo) == RowPhase::kHeld; }

 private:
  struct Row {
    RowPhase phase = RowPhase::kFree;
    int64_t answeredMs = -1;  // when the call was first answered; -1 not yet
    bool transferring = false;
    wxString failureWord;
    wxString reason;
    EndTone tone = EndTone::kNone;
  };
  Row* At(int callNo);
  const Row* At(int callNo) const;

  std::vector<Row> rows_;
};

// A running time: "0:05", "12:34", "1:02:03".
wxString DurationText(int64_t ms);
// The word of a phase ("" for a free row; a failure's own word is kept by
// the row).
wxString PhaseWord(RowPhase phase);
// An active or held call's State with its running time ("active 1:05").
wxString TimedText(RowPhase phase, const wxString& duration);
// The Hold button's label for the selected call: "Resume" when it is held.
wxString HoldLabel(bool selectedHeld);

}  // namespace calls
