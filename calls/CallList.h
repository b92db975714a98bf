// The list of call appearances, one row each.
#pragma once

#include <wx/listctrl.h>

#include "iaxc.h"

class CallList : public wxListCtrl {
 public:
  CallList(wxWindow* parent, int nCalls, wxWindowID id = wxID_ANY,
           const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
           long style = wxLC_REPORT | wxLC_HRULES);
  int HandleStateEvent(iaxc_ev_call_state c);
  void AutoSize();
};
