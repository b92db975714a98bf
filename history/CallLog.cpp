/*
 * Holds the one call history of the process and keeps the file, the status bar and the tray in
 * step with it. The functions reach it through Log(), which loads the file on first use. Ended
 * calls arrive in OnCallUpdates, become entries through EntryFor and are added and saved at once;
 * a missed one also refreshes the count on display.
 */
#include "history/CallLog.h"

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/xrc/xmlres.h>

#include <memory>

#include "accounts/AccountSecurity.h"
#include "app/MainWindow.h"
#include "app/Settings.h"
#include "app/Utf8.h"
#include "history/CallEntry.h"
#include "history/HistoryDialog.h"
#include "history/HistoryFile.h"

#if __has_include("desktop/TrayIcon.h")
#include "desktop/TrayIcon.h"
#define KALVANE_HAS_TRAY 1
#endif

namespace history {

namespace {

std::string Utf8(const wxString& s) { return utf8::Encode(s); }

AccountNames Accounts() {
  AccountNames names;
  // The engine says which registration the call came through; a call from
  // a peer we are not registered with belongs to no account.
  names.incoming = [](int registration) { return Utf8(RegisteredAccountName(registration)); };
  return names;
}

// An empty `path` means that this run's history is not written anywhere.
struct State {
  History history;
  AccountNames accounts = Accounts();
  std::string path;
};

State& Log() {
  static std::unique_ptr<State> state;
  if (!state) {
    // Set before the file is read, so a call of Log() made while a load problem is reported gets
    // this state instead of starting a second load.
    state = std::make_unique<State>();
    state->path = Utf8(FilePath());
    LoadResult loaded = LoadFile(state->path);
    state->history = std::move(loaded.history);
    if (loaded.unusable) {
      wxLogError(_("The call history \"%s\" cannot be used (%s). It is left as it is; calls of "
                   "this run are kept in memory only and not saved."),
                 utf8::Decode(state->path), utf8::Decode(loaded.problem));
      // Cleared only after the message above has quoted it; from here on Save() returns early.
      state->path.clear();  // never saved over what is there
    } else if (loaded.damaged) {
      wxLogError(_("The call history \"%s\" was damaged (%s). The calls that could be read are "
                   "kept; the file as it was has been saved as \"%s\"."),
                 utf8::Decode(state->path), utf8::Decode(loaded.problem),
                 utf8::Decode(loaded.backup.empty() ? state->path : loaded.backup));
    }
  }
  return *state;
}

// Writes the whole history each time. After a failure the calls stay in memory, and the next
// Save() tries again with all of them.
void Save() {
  State& log = Log();
  if (log.path.empty()) return;  // the file's place could not be used
  std::string error;
  if (!SaveFile(log.path, log.history, &error)) {
    wxLogWarning(_("The call history could not be saved: %s"), utf8::Decode(error));
  }
}

void ShowMissed() {
  // Counted afresh rather than passed in; without the tray header nothing reads it, hence the
  // attribute.
  [[maybe_unused]] const int missed = Log().history.UnseenMissed();
#ifdef KALVANE_HAS_TRAY
  desktop::SetMissedCalls(missed);
#endif
  if (MainWindow* window = TheMainWindow()) window->ShowRestingStatus();
}

}  // namespace

wxString FilePath() { return SettingsFile::UserFilePath() + ".history"; }

const History& Current() { return Log().history; }

void OnCallUpdates(const std::vector<calls::CallUpdate>& updates) {
  for (const calls::CallUpdate& update : updates) {
    if (update.kind != calls::CallUpdate::kEnded) continue;
    State& log = Log();
    Call call = EntryFor(update.call, log.accounts);
    // Read here because `call` is moved from on the next line.
    const bool missed = call.kind == Kind::kMissed;
    log.history.Add(std::move(call));
    Save();
    if (missed) ShowMissed();
  }
}

std::string AccountOf(const calls::TrackedCall& call) {
  const State& log = Log();
  // An outgoing call knows the account it was dialled through.
  if (call.outgoing) return call.account;
  return log.accounts.incoming(call.registration);
}

bool Delete(std::size_t index) {
  State& log = Log();
  if (!log.history.Remove(index)) return false;
  Save();
  return true;
}

// With nothing unseen, neither the file nor the display is touched.
void MarkSeen() {
  if (!Log().history.MarkSeen()) return;
  Save();
  ShowMissed();
}

wxString MissedText() {
  const int n = Log().history.UnseenMissed();
  if (n == 0) return wxString();
  return wxString::Format(wxPLURAL("%d missed call", "%d missed calls", n), n);
}

void AttachTo(MainWindow& window) {
  wxWindow* frame = window.AsWindow();
  // The handler runs after this function has returned, so it holds the frame pointer by value.
  frame->Bind(
      wxEVT_MENU,
      [frame](wxCommandEvent&) {
        HistoryDialog dialog(frame);
        dialog.ShowModal();
      },
      XRCID("History"));
  if (Log().history.UnseenMissed() > 0) window.ShowRestingStatus();
#ifdef KALVANE_HAS_TRAY
  desktop::SetMissedCalls(Log().history.UnseenMissed());
#endif
}

}  // namespace history
