/*
 * Works out which commands a call row allows and carries them out through the engine. NoteState
 * keeps the latest flags of each active row, and these, together with the appearance tracker,
 * decide what StateOf reports to the menus and buttons. Each command checks its row again before
 * acting, since the state may have changed after a menu was filled. Both the flags and the tracker
 * must have been given an event before the controls are refreshed from it.
 */
#include "calls/CallCommands.h"

#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/tglbtn.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <map>

#include "app/MainWindow.h"
#include "calls/Appearances.h"
#include "calls/Transfer.h"
#include "recording/CallRecording.h"

namespace calls {

namespace {

std::map<int, int>& Flags() {
  static std::map<int, int> flags;
  return flags;
}

// A row without an active call reads as 0, so every flag test on it fails.
int FlagsOf(int row) {
  auto it = Flags().find(row);
  return it == Flags().end() ? 0 : it->second;
}

bool Selected(int row) { return FlagsOf(row) & IAXC_CALL_STATE_SELECTED; }
bool Joined(int row) { return FlagsOf(row) & IAXC_CALL_STATE_CONFERENCE; }
bool Answered(int row) { return row >= 0 && Appearances().Talking(row); }
bool RingsIn(int row) {
  const int f = FlagsOf(row);
  return (f & IAXC_CALL_STATE_ACTIVE) && (f & IAXC_CALL_STATE_RINGING) &&
         !(f & IAXC_CALL_STATE_OUTGOING);
}
// Plays now: the selected call, or a leg of the conference it belongs to.
bool Plays(int row) { return Answered(row) && (Selected(row) || Joined(row)); }

// Gives -1 when no active call is selected, which Answered then turns down.
int SelectedRow() {
  for (const auto& [row, flags] : Flags())
    if ((flags & IAXC_CALL_STATE_SELECTED) && (flags & IAXC_CALL_STATE_ACTIVE)) return row;
  return -1;
}

void Say(const wxString& text) {
  if (MainWindow* window = TheMainWindow()) window->ShowStatusText(text);
}

struct WindowControls {
  wxWindow* panel = nullptr;
  wxListCtrl* list = nullptr;
  std::function<void(int row, bool conference)> showMarks;
};
WindowControls& Controls() {
  static WindowControls controls;
  return controls;
}

}  // namespace

void NoteState(const iaxc_ev_call_state& state) {
  // Inactive rows are erased rather than stored, so loops over the map meet active calls only.
  if (state.state & IAXC_CALL_STATE_ACTIVE)
    Flags()[state.callNo] = state.state;
  else
    Flags().erase(state.callNo);
}

void ForgetStates() { Flags().clear(); }

bool InConference(int row) { return Joined(row); }

// Say rows 0 and 2 are answered, row 1 rings and row 0 is being talked on. Row 2 gives 2, row 0
// searches the others in ascending order and also gives 2, and row 1 gives -1.
int ConferencePartner(int row) {
  const int talking = SelectedRow();
  if (!Answered(talking)) return -1;
  // Two calls that are both in the conference already are no pair, but a joined call can still
  // take in a talking call that is outside it.
  const auto joinable = [talking](int n) {
    return n != talking && Answered(n) && !(Joined(n) && Joined(talking));
  };
  if (joinable(row)) return row;
  if (row != talking) return -1;  // the command joins the row's own call
  for (const auto& entry : Flags())
    if (joinable(entry.first)) return entry.first;
  return -1;
}

CommandState StateOf(int row) {
  CommandState s;
  if (row < 0 || !Appearances().Find(row)) return s;
  const bool answered = Answered(row);
  s.conference = ConferencePartner(row) >= 0;
  s.record = answered;
  s.recording = recording::Active(row);
  s.hold = Plays(row);
  // Hold and resume are never both set, and both are false for a call not yet answered;
  // HoldOrResume follows the same split.
  s.resume = answered && !s.hold;
  s.transfer = true;
  s.hangUp = Plays(row) || RingsIn(row);
  return s;
}

// The pointers are kept and used by later updates, so call this again, with null if need be,
// before those windows are destroyed.
void SetWindowControls(wxWindow* panel, wxListCtrl* list,
                       std::function<void(int row, bool conference)> showMarks) {
  Controls() = {panel, list, std::move(showMarks)};
}

int CommandRow() {
  if (const wxListCtrl* list = Controls().list) {
    const long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (row >= 0 && Appearances().Find(static_cast<int>(row))) return static_cast<int>(row);
  }
  const int selected = SelectedRow();
  // With nothing selected, Find(-1) is null because the tracker ignores negative numbers, and the
  // result is -1.
  return Appearances().Find(selected) ? selected : -1;
}

void Conference(int row) {
  const int partner = ConferencePartner(row);
  if (partner < 0) {
    Say(_("A conference needs an answered call on hold besides the one you talk on."));
    return;
  }
  // Rows count from 0 but the user sees them from 1: partner 2 is shown as "Call 3".
  if (iaxc_conference_join(partner) != 0)
    Say(wxString::Format(_("Call %d cannot be joined."), partner + 1));
}

void ToggleRecord(int row) {
  if (Answered(row)) recording::Toggle(row);
}

void HoldOrResume(int row) {
  if (!Answered(row)) return;
  // Tested before the selection, because a leg can be both joined and selected, and a leg must not
  // go on to clear the selection.
  if (Joined(row)) {
    // Out of the conference; the engine hands the selection to another leg.
    iaxc_quelch(row, 1);
  } else if (Selected(row)) {
    iaxc_quelch(row, 1);
    iaxc_select_call(-1);  // a held call neither sends nor hears
  } else {
    // Undoes the hold in full: the quelch is lifted and the call becomes the selected one again.
    iaxc_unquelch(row);
    iaxc_select_call(row);
  }
}

void Transfer(wxWindow* parent, int row) {
  if (row >= 0 && Appearances().Find(row)) AskAndTransfer(parent, row);
}

void HangUp(int row) {
  // A ringing call that isn't selected is refused by number, which leaves the selection, and so
  // any conversation under way, alone.
  if (RingsIn(row) && !Selected(row)) {
    NoteLocalEnd(row);
    iaxc_reject_call_number(row, 0);
    return;
  }
  // A call on hold stops here; it has to be resumed before it can be hung up.
  if (!Plays(row) && !RingsIn(row)) return;
  // Selecting a leg keeps the conference; the hang-up leaves the others.
  if (!Selected(row)) iaxc_select_call(row);
  // Noted before the engine ends the call, so that a ringing call refused here doesn't count as
  // missed. iaxc_dump_call takes no number and acts on the selected call, hence the selection
  // above.
  NoteLocalEnd(row);
  iaxc_dump_call();
}

// XRCID gives the same number for the same name throughout the process, so these match controls
// loaded from XRC resources. The numbers are assigned at run time, which is why RunCallCommand
// compares them one by one instead of using a switch.
int ConferenceId() { return XRCID("Conference"); }
int RecordId() { return XRCID("Record"); }
int HoldResumeId() { return XRCID("HoldResume"); }
int TransferId() { return XRCID("TransferCall"); }
int HangUpId() { return XRCID("HangUpCall"); }

void FillCallMenu(wxMenu& menu, int row) {
  const CommandState s = StateOf(row);
  const struct {
    int id;
    wxString label;
    wxString help;
    bool enabled;
  } items[] = {
      {ConferenceId(), _("&Conference"), _("Join this call with the one you talk on"),
       s.conference},
      {RecordId(), _("&Record"), _("Record this call to the music folder"), s.record},
      {HoldResumeId(), s.resume ? _("Re&sume") : _("&Hold"),
       s.resume ? _("Take this call off hold") : _("Put this call on hold"), s.hold || s.resume},
      {TransferId(), _("&Transfer..."), _("Transfer this call to another number"), s.transfer},
      {HangUpId(), _("Hang &Up"), _("End this call"), s.hangUp},
  };
  // Items already there are relabelled and missing ones appended, so one function serves both the
  // reopened menu bar menu and an empty popup.
  for (const auto& item : items) {
    wxMenuItem* entry = menu.FindItem(item.id);
    if (!entry)
      entry = item.id == RecordId() ? menu.AppendCheckItem(item.id, item.label, item.help)
                                    : menu.Append(item.id, item.label, item.help);
    else
      entry->SetItemLabel(item.label);
    entry->SetHelp(item.help);
    entry->Enable(item.enabled);
  }
  // Check needs a checkable item, which is why Record is appended as one above.
  menu.Check(RecordId(), s.recording);
}

bool RunCallCommand(wxWindow* parent, int id, int row) {
  if (id == ConferenceId())
    Conference(row);
  else if (id == RecordId())
    ToggleRecord(row);
  else if (id == HoldResumeId())
    HoldOrResume(row);
  else if (id == TransferId())
    Transfer(parent, row);
  else if (id == HangUpId())
    HangUp(row);
  else
    return false;
  return true;
}

void UpdateCallButtons() {
  wxWindow* panel = Controls().panel;
  if (!panel) return;
  const CommandState s = StateOf(CommandRow());
  if (wxWindow* conference = panel->FindWindow("Conference")) conference->Enable(s.conference);
  if (wxWindow* record = panel->FindWindow("Record")) {
    record->Enable(s.record);
    // SetValue raises no toggle event, so refreshing the button doesn't start or stop a recording.
    if (auto* toggle = dynamic_cast<wxToggleButton*>(record)) toggle->SetValue(s.recording);
  }
}

// Reads the stored flags, so call it after NoteState for the same event.
void ShowMarks(int callNo) {
  if (Controls().showMarks) Controls().showMarks(callNo, Joined(callNo));
  UpdateCallButtons();
}

// Call once per frame: a second set of handlers would run each command twice, and a doubled record
// toggle would undo itself.
void AttachCommands(wxWindow* frame) {
  for (int id : {ConferenceId(), RecordId(), HoldResumeId(), TransferId(), HangUpId()}) {
    frame->Bind(
        wxEVT_MENU,
        [frame](wxCommandEvent& event) {
          RunCallCommand(frame, event.GetId(), CommandRow());
          UpdateCallButtons();
        },
        id);
  }
  frame->Bind(
      wxEVT_BUTTON,
      [](wxCommandEvent&) {
        Conference(CommandRow());
        UpdateCallButtons();
      },
      ConferenceId());
  frame->Bind(
      wxEVT_TOGGLEBUTTON,
      [](wxCommandEvent&) {
        ToggleRecord(CommandRow());
        UpdateCallButtons();  // the button shows what the engine does
      },
      RecordId());
  frame->Bind(wxEVT_MENU_OPEN, [](wxMenuEvent& event) {
    event.Skip();
    wxMenu* menu = event.GetMenu();
    // The Calls menu is recognised by its items, so other menus opening in the window are left as
    // they are.
    if (menu && menu->FindItem(ConferenceId()) && menu->FindItem(HangUpId()))
      FillCallMenu(*menu, CommandRow());
  });
}

namespace {

void ShowContextMenu(wxListCtrl& list) {
  // The focused row comes first, then the highlighted one. A row without a call still gets the
  // menu, with its commands disabled.
  long row = list.GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
  if (row < 0) row = list.GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (row < 0 || row >= list.GetItemCount()) return;
  wxMenu menu;
  FillCallMenu(menu, static_cast<int>(row));
  // The menu's own handler acts on its row, whatever is highlighted later.
  menu.Bind(wxEVT_MENU, [&list, row](wxCommandEvent& event) {
    RunCallCommand(wxGetTopLevelParent(&list), event.GetId(), static_cast<int>(row));
    UpdateCallButtons();
  });
  wxRect rect;
  const wxPoint at =
      list.GetItemRect(row, rect) ? rect.GetBottomLeft() + wxPoint(20, 0) : wxDefaultPosition;
  // PopupMenu returns only after the menu is dismissed, so the menu and the handler's captures
  // outlive their use.
  list.PopupMenu(&menu, at);
}

}  // namespace

void AttachContextMenu(wxListCtrl& list) {
  // From the keyboard only: a mouse right-click raises its own event first,
  // which transfers the call.
  list.Bind(wxEVT_CONTEXT_MENU, [&list](wxContextMenuEvent& event) {
    if (event.GetPosition() == wxDefaultPosition) ShowContextMenu(list);
  });
  const auto onKey = [&list](wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if (key == WXK_MENU || key == WXK_WINDOWS_MENU ||
        (key == WXK_F10 && event.GetModifiers() == wxMOD_SHIFT)) {
      ShowContextMenu(list);
      // Returning without Skip ends the key's handling here, so it doesn't go on to open a second
      // menu.
      return;
    }
    event.Skip();
  };
  list.Bind(wxEVT_KEY_DOWN, onKey);
  // Where the list control is built from child windows, the child has the focus and gets the keys,
  // so the handler is bound there too. Only children that exist at this moment are covered.
  for (wxWindow* child : list.GetChildren()) child->Bind(wxEVT_KEY_DOWN, onKey);
}

}  // namespace calls
