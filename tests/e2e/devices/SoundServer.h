// A private PulseAudio for the window's sound tests, started by the test
// sound script (a null sink with a keeper stream), and what a test does to
// it: plug sinks and sources in and out and listen to a sink's monitor.
#pragma once

#include <string>
#include <vector>

namespace e2e {

class SoundServer {
 public:
  // Starts a server in `dir` and points this process and its children at it.
  explicit SoundServer(const std::string& dir);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // Why the server could not start; empty when it runs.
  const std::string& unavailable() const { return unavailable_; }

  // Runs pactl; its output without the final newline. `ok` tells success.
  std::string Pactl(const std::string& args, bool* ok = nullptr);
  // Loads a null sink with that description; the module index, -1 on failure.
  int LoadSink(const std::string& name, const std::string& description);
  // A source that carries what `master` (a monitor) carries.
  int LoadSource(const std::string& name, const std::string& master,
                 const std::string& description);
  bool Unload(int module);
  // A silent stream on the sink, so that its clock runs while nothing plays.
  void KeepRunning(const std::string& sink);

  // About `seconds` of the source (raw 16-bit mono, 8000 per second),
  // recorded while the window keeps running.
  std::vector<short> Record(const std::string& source, double seconds);

 private:
  std::string dir_;
  std::string unavailable_;
  std::vector<int> keepers_;  // process ids
};

// The strongest 100 ms of `hz` in the samples, past the stream's first 200 ms.
double PeakToneLevel(const std::vector<short>& samples, double hz);

}  // namespace e2e
