// main() of every GUI test program: a fresh HOME (never the user's), the
// application object created as the program creates it, then the tests.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gui/harness.h"

namespace {

// A failed toolkit assertion fails the test instead of opening a dialog.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
  ADD_FAILURE() << "wx assertion " << cond << " failed in " << func << " at " << file << ":" << line
                << ": " << msg;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kalvane-home-XXXXXX";
  if (!mkdtemp(&pattern[0])) {
    std::perror("mkdtemp");
    return 1;
  }
  setenv("HOME", pattern.c_str(), 1);
  // The tests read the English originals whatever the developer's language.
  unsetenv("LANGUAGE");
  setenv("LC_ALL", "C.UTF-8", 1);

  int rc = 1;
  wxSetAssertHandler(FailOnAssert);
  if (wxEntryStart(argc, argv)) {
    wxTheApp->SetExitOnFrameDelete(false);
    // Errors go to stderr, never to a message box that would wait for a click.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    rc = RUN_ALL_TESTS();
    wxEntryCleanup();
  } else {
    std::fprintf(stderr, "GUI tests need an X display (run them through ctest)\n");
  }
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
  return rc;
}
