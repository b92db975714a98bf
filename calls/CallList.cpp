/*
 * Shows the engine's call appearances as rows and turns clicks and keys on them into engine calls.
 * HandleStateEvent brings the engine's side in: it stores the state in per-row vectors, then
 * updates cells, badges, tones and the highlight from them. The user's side runs from the select,
 * press and activate handlers through Choose to SelectAppearance, with showingState_ keeping the
 * list's own highlighting out of that path. A timer refreshes running times while a row has one.
 * The constructor gives the vectors one entry per row, so row numbers must be checked against that
 * range before indexing.
 */
#include "calls/CallList.h"

#include <wx/fileconf.h>
#include <wx/intl.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>

#include "app/SharedSettings.h"
#include "app/SteadyClock.h"
#include "audio/Tones.h"
#include "calls/CallAlerts.h"
#include "calls/CallText.h"
#include "calls/MainWindow.h"
#include "calls/RowBadges.h"
#include "calls/RowMarks.h"
#include "calls/Transfer.h"
#include "history/CallLog.h"

namespace {

// Running times show seconds, so one refresh a second is enough.
constexpr int kTickMs = 1000;

}  // namespace

// Built on first use and returned by reference, so a time set by a test is seen by all callers.
SteadyClock& CallListClock() {
  static SteadyClock clock;
  return clock;
}

// The three item events are matched by id: the list must be created with XRCID("Calls") for their
// handlers to run.
wxBEGIN_EVENT_TABLE(CallList, wxListCtrl)
  EVT_SIZE(CallList::OnSize)
  EVT_LIST_ITEM_SELECTED(XRCID("Calls"), CallList::OnSelect)
  EVT_LIST_ITEM_RIGHT_CLICK(XRCID("Calls"), CallList::OnRClick)
  EVT_LIST_ITEM_ACTIVATED(XRCID("Calls"), CallList::OnDClick)
wxEND_EVENT_TABLE()

CallList::CallList(wxWindow* parent, int nCalls, wxWindowID id, const wxPoint& pos,
                   const wxSize& size, long style)
    : wxListCtrl(parent, id, pos, size, style) {
  InsertColumn(0, "", wxLIST_FORMAT_CENTRE, 20);
  InsertColumn(1, _("State"), wxLIST_FORMAT_CENTRE, 60);
  InsertColumn(2, _("Remote"), wxLIST_FORMAT_LEFT, 200);
  Hide();
  wxFont font = GetFont();
  font.SetPointSize(11);
  font.SetFamily(wxFONTFAMILY_SWISS);
  SetFont(font);
  InsertColumn(3, _("Quality"), wxLIST_FORMAT_CENTRE, 50);
  // Needs the font and all four columns in place. No rows exist yet, so the per-row vectors filled
  // below are not read.
  FitColumns();
  for (long i = 0; i < nCalls; ++i) InsertItem(i, wxString::Format("%ld", i + 1));
  // A negative count would become a huge size_t, hence the clamp to 0.
  holdsCall_.assign(static_cast<size_t>(std::max(nCalls, 0)), false);
  ringingIn_ = holdsCall_;
  talking_ = holdsCall_;
  rows_ = calls::RowStates(holdsCall_.size());
  badges_.assign(holdsCall_.size(), 0);
  flags_.assign(holdsCall_.size(), 0);
  // Image height follows the font set above: a character height of 18 gives 14, one of 12 gives
  // the minimum of 10.
  badgeImages_ = calls::MakeBadgeImages(std::max(GetCharHeight() - 4, 10), GetContentScaleFactor());
  // SetImageList does not take ownership, so badgeImages_ has to keep the images alive.
  SetImageList(badgeImages_.get(), wxIMAGE_LIST_SMALL);
  // SetOwner gives the timer its id, so it must run before GetId is used in Bind.
  tick_.SetOwner(this);
  Bind(wxEVT_TIMER, &CallList::OnTick, this, tick_.GetId());
  quality_.assign(holdsCall_.size(), CallQuality{});
  // Selecting can raise the item-selected event, whose handler reads ringingIn_; the vectors are
  // therefore filled before this.
  if (nCalls > 0) SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  Refresh();
  Show();
  AutoSize();
  // Where the list draws its rows in a child window, mouse events go to that child and do not
  // propagate to the list, so the handlers are bound there.
  for (wxWindow* child : GetChildren()) {
    child->Bind(wxEVT_LEFT_DOWN, &CallList::OnRowPress, this);
    child->Bind(wxEVT_MOTION, &CallList::OnQualityTip, this);
  }
}

wxString CallList::GetCodec(const iaxc_ev_call_state& c) { return GetCodecName(c.format); }

void CallList::OnSize(wxSizeEvent& event) {
  // Lets the base class lay out its own windows too.
  event.Skip();
  // After the list has its new size: Remote takes what the others leave.
  CallAfter([this] { AutoSize(); });
}

void CallList::SelectAppearance(int n) {
  iaxc_unquelch(n);
  iaxc_select_call(n);  // answers a ringing incoming call on that appearance
}

bool CallList::Answer(int n) {
  if (n < 0 || n >= static_cast<int>(ringingIn_.size()) || !ringingIn_[static_cast<size_t>(n)])
    return false;
  SelectAppearance(n);  // selecting a ringing call answers it
  return true;
}

// Expects a valid row: Answer rejects a bad n, but SelectAppearance would then pass it to the
// engine unchecked.
void CallList::Choose(int n) {
  if (!Answer(n)) SelectAppearance(n);
}

void CallList::OnSelect(wxListEvent& event) {
  if (showingState_) return;
  const long n = event.GetIndex();
  if (n >= 0 && n < GetItemCount()) Choose(static_cast<int>(n));
}

void CallList::OnRowPress(wxMouseEvent& event) {
  event.Skip();  // the list still handles the click as usual
  // Clicks with these keys change the highlighting rather than choose a call.
  if (event.ControlDown() || event.ShiftDown()) return;
  // Acts only on a row highlighted before the press. A press on another row is left to OnSelect,
  // so one click does not choose twice.
  const long row = RowUnder(event);
  if (row >= 0 && (GetItemState(row, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED))
    Choose(static_cast<int>(row));
}

long CallList::RowUnder(const wxMouseEvent& event) const {
  // Item rectangles are in the list's coordinates, header included (the
  // list's HitTest wants the row window's, which the header shifts).
  const auto* window = static_cast<wxWindow*>(event.GetEventObject());
  // The position is relative to the child window that got the event, so it goes through screen
  // coordinates to the list's.
  const wxPoint at = ScreenToClient(window->ClientToScreen(event.GetPosition()));
  for (long row = 0; row < GetItemCount(); ++row) {
    wxRect rect;
    if (GetItemRect(row, rect) && rect.Contains(at)) return row;
  }
  return -1;
}

int CallList::CallToAnswer() const {
  const long highlighted = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (highlighted >= 0 && highlighted < static_cast<long>(ringingIn_.size()) &&
      ringingIn_[static_cast<size_t>(highlighted)])
    return static_cast<int>(highlighted);
  for (size_t row = 0; row < ringingIn_.size(); ++row)
    if (ringingIn_[row]) return static_cast<int>(row);
  return -1;
}

void CallList::NoteFailure(int n, const wxString& state, const wxString& reason,
                           calls::EndTone tone) {
  // Only stores the failure. HandleStateEvent fetches reason and tone when the appearance is
  // reported free, so call this before that event arrives.
  rows_.OnFailure(n, state, reason, tone);
}

void CallList::NoteTransfer(int n) {
  rows_.OnTransfer(n);
  // Written at once, without waiting for the next state event or tick.
  if (n >= 0 && n < GetItemCount()) SetItem(n, 1, StateCell(n, CallListClock().NowMs()));
}

// The row must be valid, as flags_ is indexed unchecked.
wxString CallList::StateCell(long row, int64_t nowMs) const {
  return ConferenceState(rows_.Text(static_cast<int>(row), nowMs),
                         flags_[static_cast<size_t>(row)]);
}

int CallList::BadgesOfRow(int n) const {
  return n >= 0 && n < static_cast<int>(badges_.size()) ? badges_[static_cast<size_t>(n)] : 0;
}

int CallList::BarsOfRow(int n) const {
  if (n < 0 || n >= static_cast<int>(quality_.size())) return 0;
  switch (quality_[static_cast<size_t>(n)].mark) {
    case QualityMark::Good:
      return 3;
    case QualityMark::Fair:
      return 2;
    case QualityMark::Poor:
      return 1;
    default:
      return 0;
  }
}

wxString CallList::SpokenText(long row, int column) const {
  if (column != 3) return GetItemText(row, column);
  return MarkText(QualityOf(static_cast<int>(row)).mark);
}

void CallList::ShowBadges(long row) {
  const int index =
      calls::ImageIndex(BadgesOfRow(static_cast<int>(row)), BarsOfRow(static_cast<int>(row)));
  // Index 0 becomes -1, which wxWidgets takes as no image.
  SetItemColumnImage(row, 3, index ? index : -1);
  // FitColumns goes first, because AutoSize gives Remote what the other widths leave.
  FitColumns();
  AutoSize();
}

void CallList::ShowTimes() {
  const int64_t now = CallListClock().NowMs();
  bool longer = false;
  for (long row = 0; row < GetItemCount(); ++row) {
    const wxString text = StateCell(row, now);
    // Unchanged cells are not rewritten, which spares needless repainting.
    if (GetItemText(row, 1) == text) continue;
    // Only longer text refits the columns here; they can narrow again at the next ShowBadges.
    longer = longer || text.length() > GetItemText(row, 1).length();
    SetItem(row, 1, text);
  }
  if (longer) {  // an hour passed, or a long failure word: the column grows
    FitColumns();
    AutoSize();
  }
}

// Starting a running timer restarts its interval, so frequent state events could hold the tick
// back; hence the IsRunning check.
void CallList::KeepTicking() {
  if (rows_.AnyTimed() && !tick_.IsRunning())
    tick_.Start(kTickMs, wxTIMER_CONTINUOUS);
  else if (!rows_.AnyTimed() && tick_.IsRunning())
    tick_.Stop();
}

void CallList::OnTick(wxTimerEvent&) {
  ShowTimes();
  KeepTicking();
}

int CallList::HeldCall() const {
  const int selected = iaxc_selected_call();
  // An answered call that is not the engine's selected one counts as held; the lowest such row is
  // returned.
  for (size_t row = 0; row < talking_.size(); ++row)
    if (talking_[row] && static_cast<int>(row) != selected) return static_cast<int>(row);
  return -1;
}

void CallList::OnDClick(wxListEvent& event) {
  // Enter or a double click: a ringing row is answered and a held one
  // resumed; the call being talked on is hung up.
  const long row = event.GetIndex();
  if (row >= 0 && row < GetItemCount()) {
    const auto r = static_cast<size_t>(row);
    // Other rows, free ones included, fall through to hanging up the engine's selected call,
    // whichever row was activated.
    if (ringingIn_[r] || (talking_[r] && static_cast<int>(row) != iaxc_selected_call())) {
      Choose(static_cast<int>(row));
      return;
    }
  }
  // Noted before the hang-up, so the note is in place when the engine reports the end.
  calls::NoteLocalEnd(iaxc_selected_call());
  iaxc_dump_call();
}

void CallList::ShowMarks(int row, bool conference) {
  // Free rows are skipped: their Remote cell may show a failure reason, which takes no marks.
  if (row < 0 || row >= GetItemCount() || !holdsCall_[static_cast<size_t>(row)]) return;
  SetItem(row, 2, WithMarks(GetItemText(row, 2), conference, iaxc_record_active(row) == 1));
}

void CallList::OnRClick(wxListEvent& event) {
  // The toolkit also reports right-clicks beside the rows, as row -1.
  const long row = event.GetIndex();
  if (row < 0 || row >= GetItemCount() || !holdsCall_[static_cast<size_t>(row)]) return;
  if (AskAndTransfer(this, static_cast<int>(row))) NoteTransfer(static_cast<int>(row));
}

int CallList::HandleStateEvent(iaxc_ev_call_state c) {
  const long row = c.callNo;
  if (row < 0 || row >= GetItemCount()) return 0;  // no such appearance here
  const int s = c.state;
  // The vectors are updated before anything reads them. ACTIVE with RINGING and no OUTGOING sets
  // ringingIn_; ACTIVE with COMPLETE and not ringing in sets talking_.
  holdsCall_[static_cast<size_t>(row)] = s & IAXC_CALL_STATE_ACTIVE;
  ringingIn_[static_cast<size_t>(row)] = (s & IAXC_CALL_STATE_ACTIVE) &&
                                         !(s & IAXC_CALL_STATE_OUTGOING) &&
                                         (s & IAXC_CALL_STATE_RINGING);
  talking_[static_cast<size_t>(row)] =
      (s & IAXC_CALL_STATE_ACTIVE) && (s & IAXC_CALL_STATE_COMPLETE) && !ringingIn_[row];

  if (s & IAXC_CALL_STATE_RINGING) calls::main_window::ComeToFront();
  // This row alone changes: the others keep their state and time.
  rows_.OnState(c.callNo, s, CallListClock().NowMs());
  // StateCell reads flags_, so this precedes the State cell's update.
  flags_[static_cast<size_t>(row)] = s;
  SetItem(row, 1, StateCell(row, CallListClock().NowMs()));
  badges_[static_cast<size_t>(row)] = calls::BadgesOf(s, c.format);
  ShowBadges(row);
  if (!(s & IAXC_CALL_STATE_RINGING) || !(s & IAXC_CALL_STATE_ACTIVE))
    intercom_.StoppedRinging(c.callNo);

  if (!(s & IAXC_CALL_STATE_ACTIVE)) {
    ClearQuality(row);
    SetItem(row, 2, rows_.Reason(c.callNo));
    // Comes before EndOfCallTone, so that stopping the call's tones cannot cut off the one that
    // starts next.
    calls::StopCallTones();
    calls::EndOfCallTone(rows_.TakeTone(c.callNo));
  } else {
    SetItem(row, 2,
            WithMarks(RemoteText(c), s & IAXC_CALL_STATE_CONFERENCE, iaxc_record_active(row) == 1));
    // An outgoing call passes false on too, which ends its ring-back once it no longer rings.
    const bool ringing = s & IAXC_CALL_STATE_RINGING;
    if (s & IAXC_CALL_STATE_OUTGOING)
      calls::RingBack(ringing);  // one ring-back at a time, however often it is reported
    else if (ringing)
      RingIncoming(c);
    else
      calls::StopRinging();
  }
  KeepTicking();

  // Covers just the highlighting below; left set, it would make OnSelect ignore the user's own
  // choices.
  showingState_ = true;
  SetItemState(row, (s & IAXC_CALL_STATE_SELECTED) ? wxLIST_STATE_SELECTED : 0,
               wxLIST_STATE_SELECTED);
  showingState_ = false;
  AutoSize();
  Refresh();
  return 0;
}

void CallList::RingIncoming(const iaxc_ev_call_state& c) {
  CallTones& tones = Tones();
  const auto config = SharedSettings();
  const std::optional<PhoneBookEntry> caller =
      callers_.Recognise(*config, CallField(c.remote_name), CallField(c.remote));
  // Set for unknown callers too, so an earlier caller's ring tone is not kept.
  tones.callerRingToneFile = caller ? caller->ringTone : wxString();
  // The intercom answers through Answer, which relies on HandleStateEvent having set ringingIn_
  // already. A true result means no ring sound.
  if (intercom_.Ringing(c, config->Read("/Prefs/IntercomPass", wxString()))) return;
  // One ring sound at a time, however often the call is reported ringing.
  calls::RingIn(tones.callerRingToneFile);
}
