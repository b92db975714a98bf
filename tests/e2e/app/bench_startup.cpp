// Start-up with many accounts, against the real engine: prints how long
// start-up takes until the window handles events again, and how often the
// settings file was read. Run on a display (tools/bench-startup.sh).
//   bench_startup [ACCOUNTS]
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/ffile.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/Settings.h"
#include "app/theApp.h"
#include "frame/MyFrame.h"
#include "gui/pump.h"
#include "iaxc.h"

namespace {

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Accounts on a loopback port nothing answers on: registration only sends.
std::string Accounts(int count) {
  std::string file = "[Prefs]\nDefaultAccount=a0\n";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    file += "[Accounts/a" + n + "]\nHost=127.0.0.1:9\nUsername=u" + n + "\nPassword=p" + n + "\n";
  }
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  std::string home = std::filesystem::temp_directory_path().string() + "/kalvane-bench-XXXXXX";
  if (!mkdtemp(&home[0])) return 1;
  setenv("HOME", home.c_str(), 1);
  setenv("KALVANE_AUDIO_DRIVER", "null", 1);
  {
    const std::string text = Accounts(count);
    std::FILE* f = std::fopen((home + "/.Kalvane").c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) return 1;
    std::fclose(f);
  }

  wxApp::SetInstance(new theApp);
  int argc1 = 1;
  if (!wxEntryStart(argc1, argv)) {
    std::fprintf(stderr, "bench_startup: needs a display\n");
    return 2;
  }
  wxLog::SetActiveTarget(new wxLogStderr);  // owned by the toolkit
  iaxc_set_preferred_source_udp_port(0);
  const int readsBefore = SettingsFile::Reads();

  const auto start = std::chrono::steady_clock::now();
  const bool ok = wxTheApp->CallOnInit();
  const double initMs = MsSince(start);
  // The program's main loop from here. Responsive: an event posted now is
  // handled, behind whatever start-up left queued; then the account
  // drop-down fills on in slices.
  double responsiveMs = -1;
  double listMs = -1;
  MyFrame* frame = wxGetApp().frame;
  const auto listed = [&] {
    return frame && frame->accountChoice &&
           frame->accountChoice->GetCount() >= static_cast<unsigned>(count);
  };
  wxTheApp->CallAfter([&] { responsiveMs = MsSince(start); });
  wxTimer poll;
  poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if ((listed() && responsiveMs >= 0) || MsSince(start) > 600000) {
      listMs = MsSince(start);
      wxTheApp->ExitMainLoop();
    }
  });
  poll.Start(10);
  if (ok) wxTheApp->OnRun();
  const bool handled = responsiveMs >= 0;

  std::printf(
      "accounts=%d start_ms=%.0f responsive_ms=%.0f all_listed_ms=%.0f settings_reads=%d%s\n",
      count, initMs, responsiveMs, listMs, SettingsFile::Reads() - readsBefore,
      ok && handled && listed() ? "" : " FAILED");
  if (ok) wxTheApp->OnExit();
  wxEntryCleanup();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return ok && handled ? 0 : 1;
}
