// What the user can do with one call beyond dialling and answering: join it
// with the call being talked on (Conference), record it, hold or resume it,
// transfer it, hang it up. The window's Calls menu, its Conference and
// Record buttons and the call list's context menu all act through here, on
// the call of one row.
#pragma once

#include <wx/string.h>

#include <functional>
#include <vector>

#include "iaxc.h"

class wxListCtrl;
class wxMenu;
class wxWindow;

namespace calls {

// The flags of each appearance as its last state event gave them; what the
// commands' enabled states are read from (no engine query on each event).
void NoteState(const iaxc_ev_call_state& state);
void ForgetStates();
// The call on `row` is a leg of the conference, as its events say.
bool InConference(int row);

struct CommandState {
  bool conference = false;  // the row's call can be joined with another
  bool record = false;      // answered: it can be recorded
  bool recording = false;
  bool hold = false;    // it plays now (selected, or a leg of the conference)
  bool resume = false;  // answered but on hold
  bool transfer = false;
  bool hangUp = false;  // it plays now, or rings in
};
CommandState StateOf(int row);

// The window's current layout and its call list, which the commands show
// their states in (null while there is none), and how a row's marks are
// shown: (row, joined in the conference).
void SetWindowControls(wxWindow* panel, wxListCtrl* list,
                       std::function<void(int row, bool conference)> showMarks);

// The row the commands of the window's Calls menu and buttons act on: the
// highlighted row when it holds a call, else the selected call; -1 for none.
int CommandRow();

// The call that Conference on `row` joins with the one being talked on:
// `row` itself unless it is that one, else the first other answered call
// not joined with it yet; -1 when there is none (or `row` is another call
// that cannot join: ringing, unanswered).
int ConferencePartner(int row);

void Conference(int row);
void ToggleRecord(int row);
void HoldOrResume(int row);
void Transfer(wxWindow* parent, int row);
void HangUp(int row);

// Ids of the commands, in menus and on buttons.
int ConferenceId();
int RecordId();
int HoldResumeId();
int TransferId();
int HangUpId();

// The five commands for `row`, enabled as they can act (a new popup menu
// or the menu bar's Calls menu, refilled).
void FillCallMenu(wxMenu& menu, int row);
// Runs the command `id` on `row`; false for an id that is none of them.
bool RunCallCommand(wxWindow* parent, int id, int row);
// The layout's Conference and Record buttons follow the calls.
void UpdateCallButtons();
// The marks of the row of `callNo` and the buttons, as they are now.
void ShowMarks(int callNo);

// Binds the window's Calls menu (refilled as it opens) and the layouts'
// Conference and Record buttons.
void AttachCommands(wxWindow* frame);
// The call list's context menu, opened from the keyboard (the menu key or
// Shift+F10; a right-click on a row transfers, as it always did).
void AttachContextMenu(wxListCtrl& list);

}  // namespace calls
