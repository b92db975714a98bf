// Support for end-to-end tests of the window with the real engine: a fresh
// HOME, the file sound driver, the IAX2 test peer and event pumping.
#pragma once

#include <wx/string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/pump.h"
#include "iaxpeer/peer_process.h"

class MyFrame;

namespace e2e {

using harness::Pump;
// As harness::PumpUntil, with room for the real network and engine threads.
inline bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
  return harness::PumpUntil(pred, timeoutMs);
}

// A call row's State text without the running time of an active or held
// call: "active 0:05" reads "active".
inline wxString StateWord(const wxString& text) {
  const wxString last = text.AfterLast(' ');
  if (last == text || !last.Contains(":")) return text;
  for (wxUniChar c : last)
    if (c != ':' && (c < '0' || c > '9')) return text;
  return text.BeforeLast(' ');
}

// The test peer, read while the window keeps running.
class Peer {
 public:
  explicit Peer(const std::vector<std::string>& extraArgs = {});
  int port() const { return port_; }
  void Send(const std::string& json) { process_.Send(json); }
  // The next event line containing all of `parts`, "" after timeoutMs.
  std::string WaitFor(const std::vector<std::string>& parts, int timeoutMs = 10000);

 private:
  kalvane::test::PeerProcess process_;
  int port_ = 0;
};

// The next line of a JSON-line process containing all of `parts`, pumping
// the window meanwhile; "" after timeoutMs.
std::string WaitForLine(kalvane::test::PeerProcess& process, const std::vector<std::string>& parts,
                        int timeoutMs);

// Writes the settings file and runs start-up; returns the main window.
MyFrame* StartKalvane(const std::string& settings);

// The sound files of the file driver (raw 16-bit mono, 8000 per second).
wxString OutputFile();
wxString RingFile();
std::vector<short> ReadSamples(const wxString& path);
// Relative strength of a frequency in samples [from, from + n): 0 when
// absent, near 1 for a pure full-scale sine.
double ToneLevel(const std::vector<short>& samples, size_t from, size_t n, double hz);
// Whether a window of the recording holds both frequencies clearly.
bool HoldsTone(const std::vector<short>& samples, double f1, double f2);

// With KALVANE_E2E_SCREENSHOTS naming a folder, saves the screen there as
// <name>.png, for a person to look at; otherwise does nothing.
void Screenshot(const std::string& name);

}  // namespace e2e
