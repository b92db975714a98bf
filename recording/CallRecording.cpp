/*
 * Starts and stops call recordings through the engine and remembers, per call number, the file to
 * hand to the call's history. Start reserves a file before the engine is asked to write to it.
 * OnState drives the automatic side: it first clears what ended calls left behind, then may start
 * recording a call that is talking. Both tables are keyed by call number, so they must be emptied
 * when a call ends or the next call on that number would inherit them.
 */
#include "recording/CallRecording.h"

#include <wx/datetime.h>
#include <wx/filefn.h>
#include <wx/intl.h>

#include <map>
#include <set>

#include "app/MainWindow.h"
#include "app/Preferences.h"
#include "app/Utf8.h"
#include "calls/CallCommands.h"
#include "history/CallEntry.h"
#include "iaxc.h"
#include "recording/RecordingFiles.h"

namespace recording {

namespace {

// The first recording of each call appearance's current call.
std::map<int, std::string>& Recorded() {
  static std::map<int, std::string> files;
  return files;
}

// The calls "always record" has started on (or found recorded).
std::set<int>& Considered() {
  static std::set<int> calls;
  return calls;
}

void Say(const wxString& text) {
  if (MainWindow* window = TheMainWindow()) window->ShowStatusText(text);
}

void ShowMark(int callNo) { calls::ShowMarks(callNo); }

}  // namespace

bool AlwaysRecord() { return prefs::Current().Flag(settings::AlwaysRecord); }

bool Active(int callNo) { return callNo >= 0 && iaxc_record_active(callNo) == 1; }

wxString PartyOf(const calls::TrackedCall& call) {
  if (call.outgoing) return utf8::Decode(history::SplitDialString(call.remoteName).number);
  const wxString name = utf8::Decode(call.remoteName);
  return name.empty() ? utf8::Decode(call.remote) : name;
}

bool Start(int callNo) {
  const calls::TrackedCall* call = calls::Appearances().Find(callNo);
  if (!call) return false;
  // A call already being recorded keeps its current file, and no second one is reserved.
  if (Active(callNo)) return true;
  wxString error;
  const wxString path =
      ReserveFile(RecordingsFolder(), FileNameFor(wxDateTime::Now(), PartyOf(*call)), &error);
  if (path.empty()) {
    Say(wxString::Format(_("Not recording: %s"), error));
    return false;
  }
  if (iaxc_record_start(callNo, utf8::Encode(path).c_str()) != 0) {
    // The reserved file already exists on disk, so a refused start would otherwise leave it behind
    // empty.
    wxRemoveFile(path);  // the engine says why in the status line
    return false;
  }
  Recorded().emplace(callNo, utf8::Encode(path));  // the first one stays
  Say(wxString::Format(_("Recording call %d to %s"), callNo + 1, path));
  ShowMark(callNo);
  return true;
}

bool Stop(int callNo) {
  const bool stopped = iaxc_record_stop(callNo) == 0;
  if (stopped) Say(wxString::Format(_("Call %d is no longer recorded"), callNo + 1));
  ShowMark(callNo);
  return stopped;
}

bool Toggle(int callNo) {
  if (Active(callNo)) {
    Stop(callNo);
    // Asks the engine again, because a failed stop leaves the call recording.
    return Active(callNo);
  }
  return Start(callNo);
}

void OnState(int callNo, std::vector<calls::CallUpdate>& updates) {
  for (calls::CallUpdate& update : updates) {
    if (update.kind != calls::CallUpdate::kEnded) continue;
    update.call.recording = TakeRecording(update.call.callNo);
    Considered().erase(update.call.callNo);
  }
  if (!calls::Appearances().Talking(callNo) || Considered().count(callNo)) return;
  // Marked before the setting is read and whatever Start returns: switching the setting on
  // mid-call starts nothing, and a failed start is not retried at the next state event.
  Considered().insert(callNo);
  if (AlwaysRecord()) Start(callNo);
}

std::string TakeRecording(int callNo) {
  auto it = Recorded().find(callNo);
  if (it == Recorded().end()) return std::string();
  // Moved out first, as erasing the entry destroys its string.
  std::string path = std::move(it->second);
  Recorded().erase(it);
  return path;
}

}  // namespace recording
