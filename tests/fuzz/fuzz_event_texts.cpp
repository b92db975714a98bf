// libFuzzer target for the program's side of the event bridge: an engine
// record of any bytes (fields without terminators, bytes that are no text)
// is copied as the bridge copies it and every text the window would show
// is built from it: the call list's cells, the appearance tracker and the
// history entry, the status text, and the iax: link and hand-over parsers.
// Besides not crashing, no toolkit check may fail (it aborts here) and
// every text must be one that UTF-8 can carry.
#include <wx/init.h>
#include <wx/string.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/Utf8.h"
#include "calls/Appearances.h"
#include "calls/CallText.h"
#include "calls/RowState.h"
#include "history/CallEntry.h"
#include "history/History.h"
#include "iaxc.h"
#include "link/HandOver.h"
#include "link/IaxLink.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void AbortOnAssert(const wxString&, int, const wxString&, const wxString&, const wxString&) {
  std::abort();
}

void CheckText(const wxString& text) {
  for (wxUniChar c : text) {
    const auto v = c.GetValue();
    Check(v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF));
  }
  Check(utf8::IsValid(utf8::Encode(text)));
  // The toolkit's own conversion, as GTK receives the text.
  const wxScopedCharBuffer bytes = text.utf8_str();
  Check(text.empty() || bytes.length() > 0);
}

void CheckBytes(const std::string& bytes) { Check(utf8::IsValid(bytes)); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static wxInitializer init;
  wxSetAssertHandler(AbortOnAssert);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  iaxc_event e;
  std::memset(&e, 0, sizeof e);
  std::memcpy(&e.ev, data, std::min(size, sizeof e.ev));
  const std::string raw(reinterpret_cast<const char*>(data), size);

  // Status text (TEXT events, the engine's notices and a server's causes).
  const char* message = e.ev.text.message;
  CheckText(utf8::FromServer(message, strnlen(message, IAXC_EVENT_BUFSIZ)));

  // The call list's cells and what the desktop side and history read.
  const iaxc_ev_call_state& call = e.ev.call;
  for (const auto* field : {&call.remote, &call.remote_name, &call.local, &call.local_context})
    CheckText(CallField(*field));
  CheckText(RemoteText(call));
  calls::RowStates rows(2);
  rows.OnState(call.callNo & 1, call.state, 0);
  CheckText(rows.Text(call.callNo & 1, static_cast<int64_t>(call.format)));
  IsIntercomAnswer(call, "4050");
  calls::AppearanceTracker tracker;
  for (int state : {call.state, call.state | IAXC_CALL_STATE_ACTIVE, 0}) {
    calls::StateEvent event = calls::FromEngine(call);
    event.state = state;
    for (const calls::CallUpdate& update : tracker.OnState(event, 1700000000, 5000)) {
      CheckBytes(update.call.remote);
      CheckBytes(update.call.remoteName);
      const history::Call entry = history::EntryFor(update.call, {});
      history::History h;
      h.Add(entry);
      const history::ParseResult back = history::Parse(history::Serialize(h));
      Check(!back.damaged && back.history.calls() == h.calls());
    }
  }

  // Text from outside that is no engine record: decoding and the links.
  CheckText(utf8::Decode(raw));
  CheckText(utf8::OneLine(utf8::Decode(raw)));
  const LinkTarget link = DialEntryFor(raw);
  if (link.ok) CheckText(utf8::Decode(link.entry));
  std::string argument, error;
  if (handover::ParseMessage(raw, &argument, &error)) CheckBytes(argument);
  return 0;
}
