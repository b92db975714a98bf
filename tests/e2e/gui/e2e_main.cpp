// main() of the end-to-end GUI tests: a fresh HOME, the engine's file sound
// driver writing into it, the application object, then the tests.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  const char* tmp = std::getenv("TMPDIR");
  std::string home = std::string(tmp && *tmp ? tmp : "/tmp") + "/kalvane-e2e-XXXXXX";
  if (!mkdtemp(&home[0])) {
    std::perror("mkdtemp");
    return 1;
  }
  setenv("HOME", home.c_str(), 1);
  // The tests read the English originals whatever the developer's language.
  unsetenv("LANGUAGE");
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("KALVANE_AUDIO_DRIVER", "file", 1);
  setenv("KALVANE_AUDIO_OUT", (home + "/out.raw").c_str(), 1);
  setenv("KALVANE_AUDIO_RING", (home + "/ring.raw").c_str(), 1);

  int rc = 1;
  if (wxEntryStart(argc, argv)) {
    wxTheApp->SetExitOnFrameDelete(false);
    // Messages go to the test's output: no message box may wait for a click.
    // The toolkit owns and deletes the log target.
    wxLog::SetActiveTarget(new wxLogStderr);
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func,
                          const wxString& cond, const wxString& msg) {
      ADD_FAILURE_AT(file.utf8_str(), line) << func << ": " << cond << " " << msg;
    });
    rc = RUN_ALL_TESTS();
    wxTheApp->OnExit();  // as the program ends: the engine stops first
    wxEntryCleanup();
  } else {
    std::fprintf(stderr, "end-to-end GUI tests need an X display (run them through ctest)\n");
  }
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return rc;
}
