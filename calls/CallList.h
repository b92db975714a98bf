// The list of call appearances, one row each: shows every call-state event
// of the engine, starts and stops the call tones, answers intercom calls.
#pragma once

#include <wx/listctrl.h>

#include <vector>

#include "iaxc.h"

class wxFileConfig;

class CallList : public wxListCtrl {
 public:
  CallList(wxWindow* parent, int nCalls, wxWindowID id = wxID_ANY,
           const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
           long style = wxLC_REPORT | wxLC_HRULES);

  // Column 2 takes the client width but 85 pixels.
  void AutoSize();
  wxString GetCodec(const iaxc_ev_call_state& c);
  int HandleStateEvent(iaxc_ev_call_state c);

  void OnSize(wxSizeEvent& event);
  void OnSelect(wxListEvent& event);
  void OnDClick(wxListEvent& event);
  void OnRClick(wxListEvent& event);

 private:
  void RingIncoming(const iaxc_ev_call_state& c, wxFileConfig& config);
  void SelectAppearance(int n);
  // A click on a row that is already highlighted raises no item-selected
  // event, yet it must answer the call that rings there.
  void OnRowPress(wxMouseEvent& event);

  // True while a state event marks rows: the engine already has that
  // appearance selected, so the row's selection must not select it again,
  // which would answer a ringing call that the user never clicked.
  bool showingState_ = false;
  // Which appearances hold a call, as the last state event of each said:
  // a free row offers no transfer.
  std::vector<bool> holdsCall_;

  wxDECLARE_EVENT_TABLE();
};
