/*
 * Connects links to the dialler, both for this process's own argument and for those other
 * processes hand over. A handed-over link arrives on a client's thread, passes the rate limit and
 * the link parser there, and is then posted to the GUI thread. The verdict travels back through a
 * promise, and its text becomes the client's answer: empty for taken, else the reason. When the
 * user has to be asked, the client is answered before the question shows, so later failures are
 * told in the window instead.
 */
#include "link/Links.h"

#include <wx/app.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

#include "app/MainWindow.h"
#include "app/Preferences.h"
#include "app/SharedSettings.h"
#include "app/SteadyClock.h"
#include "app/Utf8.h"
#include "dial/Dial.h"
#include "link/HandOver.h"
#include "link/IaxLink.h"
#include "link/RateLimit.h"

namespace links {

namespace {

// A few hand-overs a second: a program that floods the socket must not
// place a call per message.
constexpr double kHandOverBurst = 3;
// With an empty bucket, 500 ms bring 500 * 2 / 1000 = 1 token, enough for one more link.
constexpr double kHandOversPerSecond = 2;
// How long a client waits for the window's verdict before it is refused.
constexpr int kVerdictWaitMs = 3000;

// Null until StartListening has succeeded, and again after StopListening.
std::unique_ptr<handover::Server>& TheServer() {
  static std::unique_ptr<handover::Server> server;
  return server;
}

// Atomic, so that the setting can change while links come in. It starts as true: until the setting
// is read, the user is asked.
std::atomic<bool>& AskFlag() {
  static std::atomic<bool> ask{true};
  return ask;
}

// Read by the clients' threads while they wait for a verdict; see StopListening.
std::atomic<bool> stopping{false};

// Sender and listener must both take the path from here, or they would not meet.
std::string SocketPath() { return handover::SocketPath(utf8::Encode(wxGetHomeDir())); }

SteadyClock& Clock() {
  static SteadyClock clock;
  return clock;
}

// Runs on the GUI thread. "" when the link is dialled (or put to the user),
// else why not.
bool questionOpen = false;

// ShowModal runs an event loop of its own, so another link can reach TakeOnGuiThread while the
// question is up; questionOpen makes that one be refused instead of stacking a second dialog.
void Ask(const wxString& entry, const std::string& dialString) {
  questionOpen = true;
  MainWindow* window = TheMainWindow();
  wxMessageDialog question(
      window ? window->AsWindow() : nullptr,
      wxString::Format(_("Another program asks Kalvane to dial %s. Dial it?"), entry),
      _("Dial a link?"), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
  const bool yes = question.ShowModal() == wxID_YES;
  questionOpen = false;
  if (!yes) {
    TellNotDialled(wxString::Format(_("Not dialled: %s (you declined)."), entry));
    return;
  }
  wxString why;
  if (!PlaceCall(dialString, &why)) TellNotDialled(wxString::Format(_("Not dialled: %s."), why));
}

// The entry is checked before the window is raised, so a refused one does not disturb the user.
std::string TakeOnGuiThread(const wxString& entry) {
  if (questionOpen) return "a link is already waiting for the user's answer";
  std::string dialString;
  wxString why;
  if (!PrepareDial(entry, &dialString, &why)) return utf8::Encode(why);
  if (MainWindow* window = TheMainWindow()) window->ComeToFront();
  if (AskFlag()) {
    // Answered now; the question comes up once the client has its reply.
    questionOpen = true;
    // questionOpen is already set here, not first in Ask, so that a link arriving before the
    // dialog appears is refused too. The strings are captured by value because this method returns
    // before Ask runs.
    wxTheApp->CallAfter([entry, dialString] { Ask(entry, dialString); });
    return std::string();
  }
  if (!PlaceCall(dialString, &why)) return utf8::Encode(why);
  return std::string();
}

// Call with the limiter's mutex held: it guards `told`. A flood then posts one message, until a
// link gets through the limit again.
void TellRefusedOnce(bool* told) {
  if (*told) return;
  *told = true;
  wxTheApp->CallAfter([] { TellNotDialled(_("Links handed over too fast were refused.")); });
}

}  // namespace

void DialArgument(const wxString& argument) {
  const LinkTarget target = DialEntryFor(utf8::Encode(argument));
  if (!target.ok) {
    TellNotDialled(wxString::Format(_("Not dialled: %s."), utf8::Decode(target.error)));
    return;
  }
  Dial(utf8::Decode(target.entry));
}

// The argument goes over unparsed; the running side checks it. The default wait of 10 s exceeds
// that side's 1 s for reading plus 3 s for the verdict.
bool HandToRunning(const wxString& argument, wxString* error) {
  std::string why;
  const bool ok = handover::Send(SocketPath(), utf8::Encode(argument), &why);
  if (!ok && error) *error = utf8::Decode(why);
  return ok;
}

void StartListening() {
  SetAskBeforeDialling(prefs::Current().Flag(settings::AskBeforeLinks));
  auto server = std::make_unique<handover::Server>();
  std::string error;
  // Runs on a client's thread: checks the link and the rate there, then
  // waits for the GUI thread's verdict.
  auto accept = [limit = std::make_shared<std::pair<std::mutex, RateLimit>>(
                     std::piecewise_construct, std::forward_as_tuple(),
                     std::forward_as_tuple(kHandOverBurst, kHandOversPerSecond)),
                 told = std::make_shared<bool>(false)](const std::string& argument) -> std::string {
    {
      // Clients run this at the same time and RateLimit has no lock of its own. The mutex sits
      // behind a shared_ptr because std::function needs a copyable target. The lock ends with this
      // block, so a client waiting for its verdict holds up no other.
      std::lock_guard<std::mutex> lock(limit->first);
      if (!limit->second.Take(Clock().NowMs())) {
        TellRefusedOnce(told.get());
        return "too many links at once; try again in a moment";
      }
      *told = false;  // the next burst is told again
    }
    const LinkTarget target = DialEntryFor(argument);
    if (!target.ok) return target.error;
    if (target.entry.empty()) return "nothing to dial";
    if (!wxTheApp) return "Kalvane is ending";
    // Shared with the posted lambda, so the promise still exists if the client gives up before the
    // GUI thread gets to it.
    auto verdict = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answer = verdict->get_future();
    const wxString entry = utf8::Decode(target.entry);
    wxTheApp->CallAfter([verdict, entry] { verdict->set_value(TakeOnGuiThread(entry)); });
    // Up to 60 waits of 50 ms, so that `stopping` is noticed soon.
    for (int waited = 0; waited < kVerdictWaitMs && !stopping; waited += 50)
      if (answer.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready)
        return answer.get();
    return "the window did not answer in time";
  };
  if (!server->Start(SocketPath(), accept, &error)) {
    wxLogWarning(_("Links cannot be handed to this Kalvane (%s); a second start will not dial."),
                 utf8::Decode(error));
    return;
  }
  TheServer() = std::move(server);
}

// Stopping the server waits for its clients, and those may be waiting for the GUI thread. The flag
// makes them give up within about 50 ms instead of 3 s; it is cleared afterwards so that listening
// can start again.
void StopListening() {
  stopping = true;
  TheServer().reset();
  stopping = false;
}

void SetAskBeforeDialling(bool ask) { AskFlag() = ask; }

bool AskBeforeDialling() { return AskFlag(); }

void SetClockForTests(std::function<int64_t()> clock) { Clock().SetForTests(std::move(clock)); }

}  // namespace links
