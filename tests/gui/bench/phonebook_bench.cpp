// Phone book figures: start-up with a large phone book, and the window's
// cost per ringing caller. Prints figures; asserts only that it ran.
//   with-display.sh phonebook_bench [--gtest_filter=...]
// PHONEBOOK_ENTRIES (default 100000) and CALLERS (default 7000) set the sizes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <wx/fileconf.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Settings.h"
#include "calls/CallList.h"
#include "gui/calls/CallStates.h"
#include "gui/harness.h"

namespace {

using Clock = std::chrono::steady_clock;

long EnvOr(const char* name, long fallback) {
  // An empty variable counts as unset. Text that does not start with a number gives 0, not the
  // fallback.
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// User and system time of the whole process, all threads included, so only differences between two
// readings are of use.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long RssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // On Linux ru_maxrss is in kilobytes. It is the peak so far and never falls, so it also includes
  // the building of the file text.
  return u.ru_maxrss / 1024;
}

TEST(PhoneBookBench, StartUpAndRingingCallers) {
  const long entries = EnvOr("PHONEBOOK_ENTRIES", 100000);
  const long callers = EnvOr("CALLERS", 7000);
  std::string file = "[Accounts/office]\nHost=127.0.0.1\nUsername=u\nPassword=p\n";
  // An entry takes about 44 bytes, so 48 for each spares the text from being copied as it grows.
  file.reserve(static_cast<size_t>(entries) * 48);
  char line[96];
  for (long i = 0; i < entries; ++i) {
    std::snprintf(line, sizeof line, "[PhoneBook/Person %07ld]\nExtension=%ld\n", i, 100000 + i);
    file += line;
  }
  harness::WriteSettingsFile(file);
  std::printf("phone book: %ld entries, %zu bytes\n", entries, file.size());

  const auto start = Clock::now();
  ASSERT_TRUE(harness::RunStartup());
  // Handles the events still waiting after the start, so that their cost is part of the start-up
  // figure.
  harness::Pump();
  const double startup = Seconds(start);
  MyFrame* frame = wxGetApp().frame;
  ASSERT_NE(frame, nullptr);
  std::printf("start-up to a shown window: %.2f s (target < 2 s), max RSS %ld MB, %d reads\n",
              startup, RssMb(), SettingsFile::Reads());

  // Distinct callers ringing and hanging up, as a flood of real callers would.
  const double cpu0 = CpuSeconds();
  const auto ring0 = Clock::now();
  for (long i = 0; i < callers; ++i) {
    // At the default size the extensions run from 100000 to 199999, so none of these callers is in
    // the phone book.
    const std::string number = std::to_string(5000000 + i);
    const std::string name = "Caller " + std::to_string(i);
    using namespace call_states;
    frame->calls->HandleStateEvent(Make(0, A | R, 4, number.c_str(), name.c_str(), "100"));
    frame->calls->HandleStateEvent(Make(0, 0, 0, "", ""));
  }
  // Work the events left queued has to finish before the clocks are read.
  harness::Pump();
  const double ringing = Seconds(ring0);
  // The lower limit of 1 avoids a division by zero when CALLERS is 0.
  std::printf("%ld callers: %.2f s wall, %.2f s CPU, %.2f ms CPU per caller\n", callers, ringing,
              CpuSeconds() - cpu0, 1000 * (CpuSeconds() - cpu0) / std::max(callers, 1L));
  // Opens the settings file afresh, so the count is of what is on disk and not of what the program
  // holds in memory.
  wxFileConfig saved(wxEmptyString, wxEmptyString, harness::SettingsPath());
  // GetNumberOfGroups counts the groups directly below the current path, so the path has to be set
  // first.
  saved.SetPath("/PhoneBook");
  std::printf("phone book afterwards: %zu entries (%ld before)\n", saved.GetNumberOfGroups(),
              entries);
}

}  // namespace
