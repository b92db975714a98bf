// main() of the dialogs' end-to-end tests: a fresh HOME, the engine's file
// audio driver (named devices, no sound card needed), the application object
// as the program creates it, then the tests.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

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
  setenv("KALVANE_AUDIO_DRIVER", "file", 1);

  int rc = 1;
  if (wxEntryStart(argc, argv)) {
    wxTheApp->SetExitOnFrameDelete(false);
    rc = RUN_ALL_TESTS();
    wxEntryCleanup();
  } else {
    std::fprintf(stderr, "end-to-end dialog tests need an X display (run them through ctest)\n");
  }
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return rc;
}
