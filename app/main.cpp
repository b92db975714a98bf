// The program's entry point: refuses to start without a display, with a
// clear message, instead of failing inside the toolkit.
#include <X11/Xlib.h>
#include <wx/app.h>

#include <cstdio>
#include <cstdlib>

#include "app/theApp.h"

namespace {

bool Set(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

bool CanOpenX11Display() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XCloseDisplay(display);
  return true;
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
  if (Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !CanOpenX11Display()) {
    std::fprintf(stderr, "kalvane: cannot open the display \"%s\".\n", std::getenv("DISPLAY"));
    return 2;
  }
  // The application object lives in a static library: create it here so that
  // it is linked in; the toolkit owns and deletes it.
  wxApp::SetInstance(new theApp);
  return wxEntry(argc, argv);
}
