// The list of call appearances, one row each: shows every call-state event
// of the engine. What else a state brings (tones, the window raised, the
// Phone Book, intercom calls) is done by the helpers it hands the event to.
#pragma once

#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/timer.h>

#include <memory>
#include <vector>

#include "calls/CallerRecognition.h"
#include "calls/IntercomAnswer.h"
#include "calls/RowState.h"
#include "desktop/Quality.h"
#include "iaxc.h"

class SteadyClock;

// The clock of the rows' running times; tests set it.
SteadyClock& CallListClock();

class CallList : public wxListCtrl {
 public:
  CallList(wxWindow* parent, int nCalls, wxWindowID id = wxID_ANY,
           const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
           long style = wxLC_REPORT | wxLC_HRULES);

  // Column 2 (Remote) takes the client width that the others leave (at
  // least 40 pixels).
  void AutoSize();
  // The Quality column of a call from its latest NETSTAT report; true when
  // the call has just turned poor. The figures become the row's tooltip.
  bool ShowQuality(const iaxc_ev_netstats& stats);
  const CallQuality& QualityOf(int row) const;
  wxString GetCodec(const iaxc_ev_call_state& c);
  int HandleStateEvent(iaxc_ev_call_state c);

  // Makes appearance n the engine's selected one: answers a call ringing
  // there, resumes one on hold.
  void SelectAppearance(int n);
  // Answers the call ringing in on appearance n (a row, a notification, the
  // intercom); false when none rings there, so a late answer never takes the
  // selection from the call being talked on.
  bool Answer(int n);
  // The call to answer: the highlighted row's when it rings in, else the
  // first row ringing in; -1 when none rings.
  int CallToAnswer() const;
  // An appearance holding a call that is not the selected one (on hold); -1.
  int HeldCall() const;
  // Why the call on appearance n failed: shown in its row (State `state`,
  // the reason as Remote) until the appearance holds a call again; `tone`
  // sounds when the appearance is reported free.
  void NoteFailure(int n, const wxString& state, const wxString& reason,
                   calls::EndTone tone = calls::EndTone::kNone);
  // The user asked to transfer the call on appearance n.
  void NoteTransfer(int n);
  // Whether appearance n holds a call on hold here.
  bool IsHeld(int n) const { return rows_.Held(n); }
  // What each row says, for the window's controls and tests.
  const calls::RowStates& Rows() const { return rows_; }
  // The badges row n shows (calls/RowBadges.h bits).
  int BadgesOfRow(int n) const;
  // The signal bars row n shows for its quality (calls/RowBadges.h).
  int BarsOfRow(int n) const;
  // A cell as a screen reader tells it: the Quality cell is an image, so
  // its word stands in for it.
  wxString SpokenText(long row, int column) const;
  // True while the running times tick (a call is active or held).
  bool Ticking() const { return tick_.IsRunning(); }
  // The conference mark of a row as given, its recording mark as the
  // engine records now.
  void ShowMarks(int row, bool conference);

  void OnSize(wxSizeEvent& event);
  void OnSelect(wxListEvent& event);
  void OnDClick(wxListEvent& event);
  void OnRClick(wxListEvent& event);

 private:
  void RingIncoming(const iaxc_ev_call_state& c);
  // A row chosen by the user: a call ringing there is answered, else the
  // appearance is selected.
  void Choose(int n);
  // A click on a row that is already highlighted raises no item-selected
  // event, yet it must answer the call that rings there.
  void OnRowPress(wxMouseEvent& event);
  // The row under the mouse of an event on one of the list's own windows; -1.
  long RowUnder(const wxMouseEvent& event) const;
  // Column widths that fit their texts at the list's font.
  void FitColumns();
  int RemoteMinWidth() const;
  void ClearQuality(long row);
  // The State cells of the rows that show a running time, and the timer
  // started or stopped as such rows come and go: an idle list never wakes.
  void ShowTimes();
  void KeepTicking();
  void OnTick(wxTimerEvent& event);
  void OnQualityTip(wxMouseEvent& event);

  // True while a state event marks rows: the engine already has that
  // appearance selected, so the row's selection must not select it again,
  // which would answer a ringing call that the user never clicked.
  bool showingState_ = false;
  // Which appearances hold a call, as the last state event of each said:
  // a free row offers no transfer.
  std::vector<bool> holdsCall_;
  // Which appearances ring in, and which hold an answered call.
  std::vector<bool> ringingIn_;
  std::vector<bool> talking_;
  // What each row says; its failures are kept until it is used again.
  calls::RowStates rows_;
  wxTimer tick_;
  // The wideband, lock and recording images beside each row's quality.
  std::unique_ptr<wxImageList> badgeImages_;
  std::vector<int> badges_;
  // Each row's last state flags: a conference leg's State says so.
  std::vector<int> flags_;
  void ShowBadges(long row);
  wxString StateCell(long row, int64_t nowMs) const;
  std::vector<CallQuality> quality_;
  calls::CallerRecognition callers_;
  calls::IntercomAnswer intercom_{[this](int n) { return Answer(n); }};

  wxDECLARE_EVENT_TABLE();
};
