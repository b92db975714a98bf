// The program's entry point: refuses to start without a display instead of
// failing inside the toolkit.
#include <wx/app.h>

#include <cstdio>
#include <cstdlib>

#include "app/theApp.h"

int main(int argc, char** argv) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) {
    std::fprintf(stderr,
                 "kalvane: no graphical display found (DISPLAY is not set).\n"
                 "Start Kalvane from a desktop session, or run it under a virtual X server,\n"
                 "for example: xvfb-run -a kalvane\n");
    return 2;
  }
  // The application object lives in a static library: create it here so that
  // it is linked in; the toolkit owns and deletes it.
  wxApp::SetInstance(new theApp);
  const int rc = wxEntry(argc, argv);
  if (rc != 0 && !wxTheApp) {
    std::fprintf(stderr, "kalvane: could not open the display \"%s\".\n", x11 ? x11 : "");
  }
  return rc;
}
