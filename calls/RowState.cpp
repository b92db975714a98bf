#include "calls/RowState.h"

#include <wx/intl.h>

#include "iaxc.h"

namespace calls {

namespace {

// A call being transferred is up for moments only: its row says so without
// a time, which keeps the State column narrow.
bool Timed(RowPhase phase) {
  return phase == RowPhase::kActive || phase == RowPhase::kHeld || phase == RowPhase::kHeldByPeer;
}

bool Up(RowPhase phase) { return Timed(phase) || phase == RowPhase::kTransferring; }

RowPhase UpPhase(int s) {
  const bool outgoing = s & IAXC_CALL_STATE_OUTGOING;
  const bool ringing = s & IAXC_CALL_STATE_RINGING;
  if (!(s & IAXC_CALL_STATE_COMPLETE)) {
    if (ringing) return outgoing ? RowPhase::kRingingOut : RowPhase::kRingingIn;
    return outgoing ? RowPhase::kCalling : RowPhase::kConnecting;
  }
  if (!outgoing && ringing) return RowPhase::kRingingIn;
  if (s & IAXC_CALL_STATE_HELD) return RowPhase::kHeld;
  if (s & IAXC_CALL_STATE_HELD_BY_PEER) return RowPhase::kHeldByPeer;
  // An answered call that is neither selected nor a conference leg neither
  // sends nor hears: to the user it waits on hold.
  if (!(s & (IAXC_CALL_STATE_SELECTED | IAXC_CALL_STATE_CONFERENCE))) return RowPhase::kHeld;
  return RowPhase::kActive;
}

}  // namespace

RowStates::Row* RowStates::At(int callNo) {
  if (callNo < 0 || static_cast<size_t>(callNo) >= rows_.size()) return nullptr;
  return &rows_[static_cast<size_t>(callNo)];
}

const RowStates::Row* RowStates::At(int callNo) const {
  return const_cast<RowStates*>(this)->At(callNo);
}

void RowStates::OnState(int callNo, int state, int64_t nowMs) {
  Row* row = At(callNo);
  if (!row) return;
  if (!(state & IAXC_CALL_STATE_ACTIVE)) {
    // A failure keeps its word; a free row reported free again stays blank.
    if (row->phase != RowPhase::kFailed && row->phase != RowPhase::kFree)
      row->phase = RowPhase::kEnded;
    row->answeredMs = -1;
    row->transferring = false;
    return;
  }
  if (row->phase == RowPhase::kFailed || row->phase == RowPhase::kEnded ||
      row->phase == RowPhase::kFree) {
    *row = Row{};  // a new call on this appearance
  }
  if ((state & IAXC_CALL_STATE_COMPLETE) && row->answeredMs < 0) row->answeredMs = nowMs;
  row->phase = UpPhase(state);
  if (row->transferring && Up(row->phase)) row->phase = RowPhase::kTransferring;
}

void RowStates::OnTransfer(int callNo) {
  Row* row = At(callNo);
  if (!row || !Up(row->phase)) return;
  row->transferring = true;
  row->phase = RowPhase::kTransferring;
}

void RowStates::OnFailure(int callNo, const wxString& word, const wxString& reason, EndTone tone) {
  Row* row = At(callNo);
  if (!row) return;
  row->phase = RowPhase::kFailed;
  row->failureWord = word;
  row->reason = reason;
  row->tone = tone;
  row->answeredMs = -1;
  row->transferring = false;
}

RowPhase RowStates::Phase(int callNo) const {
  const Row* row = At(callNo);
  return row ? row->phase : RowPhase::kFree;
}

wxString RowStates::Text(int callNo, int64_t nowMs) const {
  const Row* row = At(callNo);
  if (!row) return wxString();
  if (row->phase == RowPhase::kFailed) return row->failureWord;
  if (Timed(row->phase) && row->answeredMs >= 0)
    return TimedText(row->phase, DurationText(nowMs - row->answeredMs));
  return PhaseWord(row->phase);
}

wxString RowStates::Reason(int callNo) const {
  const Row* row = At(callNo);
  return row && row->phase == RowPhase::kFailed ? row->reason : wxString();
}

EndTone RowStates::TakeTone(int callNo) {
  Row* row = At(callNo);
  if (!row) return EndTone::kNone;
  const EndTone tone = row->tone;
  row->tone = EndTone::kNone;
  return tone;
}

bool RowStates::AnyTimed() const {
  for (const Row& row : rows_)
    if (Timed(row.phase) && row.answeredMs >= 0) return true;
  return false;
}

wxString DurationText(int64_t ms) {
  const int64_t total = ms < 0 ? 0 : ms / 1000;
  const long hours = static_cast<long>(total / 3600);
  const long minutes = static_cast<long>(total / 60 % 60);
  const long seconds = static_cast<long>(total % 60);
  if (hours > 0) return wxString::Format("%ld:%02ld:%02ld", hours, minutes, seconds);
  return wxString::Format("%ld:%02ld", minutes, seconds);
}

wxString PhaseWord(RowPhase phase) {
  switch (phase) {
    case RowPhase::kFree:
      return wxString();
    case RowPhase::kCalling:
      return _("calling");
    case RowPhase::kConnecting:
      return _("connecting");
    case RowPhase::kRingingOut:
      return _("ring out");
    case RowPhase::kRingingIn:
      return _("ring in");
    case RowPhase::kActive:
      return _("active");
    case RowPhase::kHeld:
      return _("on hold");
    case RowPhase::kHeldByPeer:
      return _("they hold");
    case RowPhase::kTransferring:
      return _("transferring");
    case RowPhase::kFailed:
      return _("failed");
    case RowPhase::kEnded:
      return _("ended");
  }
  return wxString();
}

wxString TimedText(RowPhase phase, const wxString& duration) {
  // TRANSLATORS: a call's state and how long it has been up, "active 1:05".
  if (phase == RowPhase::kActive) return wxString::Format(_("active %s"), duration);
  // TRANSLATORS: a call held here and how long it has been up, "on hold 1:05".
  if (phase == RowPhase::kHeld) return wxString::Format(_("on hold %s"), duration);
  // TRANSLATORS: a call the far end holds, with its time, "they hold 1:05".
  if (phase == RowPhase::kHeldByPeer) return wxString::Format(_("they hold %s"), duration);
  return PhaseWord(phase);
}

wxString HoldLabel(bool selectedHeld) { return selectedHeld ? _("Resume") : _("Hold"); }

}  // namespace calls
