// Interim call list: columns and rows only, until the call list lands.
#include "calls/CallList.h"

CallList::CallList(wxWindow* parent, int nCalls, wxWindowID id, const wxPoint& pos,
                   const wxSize& size, long style)
    : wxListCtrl(parent, id, pos, size, style) {
  InsertColumn(0, "", wxLIST_FORMAT_CENTRE, 20);
  InsertColumn(1, _("State"), wxLIST_FORMAT_CENTRE, 60);
  InsertColumn(2, _("Remote"), wxLIST_FORMAT_LEFT, 200);
  for (long i = 0; i < nCalls; ++i) InsertItem(i, wxString::Format("%ld", i + 1));
  AutoSize();
}

int CallList::HandleStateEvent(iaxc_ev_call_state) { return 0; }

void CallList::AutoSize() { SetColumnWidth(2, GetClientSize().x - 85); }
