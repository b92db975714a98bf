/*
 * Replaces the toolkit's assertion handler with one that writes to stderr up to a limit and goes
 * on counting after it.
 */
#include "app/Assertions.h"

#include <wx/debug.h>

#include <atomic>
#include <cstdio>

#include "app/Utf8.h"

namespace {

// Atomic, as checks may fail on several threads at once.
std::atomic<int> seen{0};

}  // namespace

void LogToolkitAssertion(const wxString& file, int line, const wxString& func, const wxString& cond,
                         const wxString& msg) {
  // Each failure gets its own number, so just one caller reaches the limit and prints the closing
  // note.
  const int n = ++seen;
  if (n > kMaxLoggedAssertions) return;
  // Encoded by hand: the toolkit's conversion may be what failed.
  std::fprintf(stderr, "kalvane: toolkit check failed (%s) in %s at %s:%d: %s\n",
               utf8::Encode(cond).c_str(), utf8::Encode(func).c_str(), utf8::Encode(file).c_str(),
               line, utf8::Encode(msg).c_str());
  if (n == kMaxLoggedAssertions)
    std::fprintf(stderr, "kalvane: further failed toolkit checks are not logged\n");
}

void SendToolkitAssertionsToLog() { wxSetAssertHandler(LogToolkitAssertion); }

int ToolkitAssertions() { return seen.load(); }
