// The program's entry point. The command line is read first: --help and
// --version print and exit, with or without a display; a bad option exits
// with status 2. Without a display, or when the toolkit cannot start on it,
// the reason goes to stderr and the exit status is 2: a message box needs the
// very display that failed.
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Assertions.h"
#include "app/CommandLine.h"
#include "app/theApp.h"
#include "iaxc.h"
#include "kalvane_version.h"

namespace {

bool Set(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = ParseCommandLine(argc, argv);
  switch (line.action) {
    case CommandLine::Action::kHelp:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case CommandLine::Action::kVersion: {
      char engine[256] = "";
      std::printf(
          "kalvane %s\n%s\n"
          "Copyright (C) 2027 The Kalvane developers\n"
          "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
          "This is free software: you are free to change and redistribute it.\n"
          "There is NO WARRANTY, to the extent permitted by law.\n",
          KALVANE_VERSION, iaxc_version(engine));
      return 0;
    }
    case CommandLine::Action::kError:
      std::fprintf(stderr, "kalvane: %s\nTry 'kalvane --help'.\n", line.problem.c_str());
      return 2;
    case CommandLine::Action::kRun:
      break;
  }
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
  // The application sees the program name and the one thing to dial, so a
  // "--" that let a number start with '-' is not dialled itself.
  std::string program = argv[0];
  std::string dial = line.dial;
  char* toolkitArgv[] = {program.data(), dial.empty() ? nullptr : dial.data(), nullptr};
  int toolkitArgc = dial.empty() ? 1 : 2;
  if (!wxEntryStart(toolkitArgc, toolkitArgv)) {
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
