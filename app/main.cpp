// The program's entry point. Without a display, or when the toolkit cannot
// start on it, the reason goes to stderr and the exit status is 2: a message
// box needs the very display that failed.
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>

#include "app/Assertions.h"
#include "app/theApp.h"

namespace {

bool Set(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

}  // namespace

int main(int argc, char** argv) {
  if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) {
    std::fprintf(stderr,
                 "kalvane: no graphical display found (DISPLAY is not set).\n"
                 "Start Kalvane from a desktop session, or on a virtual one:\n"
                 "  xvfb-run -a kalvane\n");
    return 2;
  }
  // The toolkit's own start is the display check: a test connection opened
  // and closed before it would, as an X server's only client, make the
  // server reset under the toolkit's connection.
  // The application object lives in a static library: create it here so that
  // it is linked in; the toolkit owns and deletes it.
#ifdef NDEBUG
  SendToolkitAssertionsToLog();
#endif
  wxApp::SetInstance(new theApp);
  wxLog::SetActiveTarget(new wxLogStderr);
  if (!wxEntryStart(argc, argv)) {
    const char* display = Set("DISPLAY") ? std::getenv("DISPLAY") : std::getenv("WAYLAND_DISPLAY");
    std::fprintf(stderr, "kalvane: cannot open the display \"%s\".\n", display);
    return 2;
  }
  // Running: the toolkit makes its own message target when first needed.
  delete wxLog::SetActiveTarget(nullptr);

  int status = -1;
  if (wxTheApp->CallOnInit()) {
    status = wxTheApp->OnRun();
    wxTheApp->OnExit();
  }
  wxEntryCleanup();
  return status;
}
