/*
 * Runs a private sound server for a test through shell commands and child processes. The
 * constructor starts it and puts its address into this process's environment, which the later
 * pactl and pacat children inherit, so it must have succeeded before the other methods are of use.
 * Modules are loaded and unloaded through one pactl helper, while playback streams run as child
 * processes that the destructor ends before it stops the server. Recordings pass through a file in
 * the server's directory and can then be measured for a tone.
 */
#include "SoundServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "E2eSupport.h"

extern char** environ;

namespace e2e {

namespace {

// Nothing inside is escaped, so the text must hold no single quote of its own.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

SoundServer::SoundServer(const std::string& dir) : dir_(dir) {
  // Tied to this process: a case killed by its timeout takes the server along.
  const std::string start =
      "bash " + Quoted(TEST_AUDIO_SH) + " start " + Quoted(dir_) + " " + std::to_string(getpid());
  if (std::system(start.c_str()) != 0) {
    unavailable_ = "the test sound script failed";
    return;
  }
  std::ifstream why(dir_ + "/unavailable");
  // A missing file or an empty first line leaves the reason empty, and the start goes on.
  if (why && std::getline(why, unavailable_) && !unavailable_.empty()) return;
  std::ifstream env(dir_ + "/env");
  std::string line;
  int found = 0;
  while (std::getline(env, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    // HOME stays the test's own: the program's settings live there.
    if (key == "PULSE_SERVER" || key == "PULSE_RUNTIME_PATH") {
      setenv(key.c_str(), line.substr(eq + 1).c_str(), 1);
      ++found;
    }
  }
  if (found != 2) unavailable_ = "the test sound script wrote no server address";
  // An inherited default device would name one that this server may not have.
  unsetenv("PULSE_SINK");
  unsetenv("PULSE_SOURCE");
}

SoundServer::~SoundServer() {
  for (int pid : keepers_) {
    // Waiting after the signal reaps each child, so none is left as a zombie.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  const std::string stop = "bash " + Quoted(TEST_AUDIO_SH) + " stop " + Quoted(dir_);
  if (std::system(stop.c_str()) != 0) std::fprintf(stderr, "stopping the sound server failed\n");
}

std::string SoundServer::Pactl(const std::string& args, bool* ok) {
  std::string out;
  FILE* pipe = popen(("pactl " + args + " 2>&1").c_str(), "r");
  if (!pipe) {
    if (ok) *ok = false;
    return out;
  }
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  const int status = pclose(pipe);
  if (ok) *ok = status == 0;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The arguments reach the shell unquoted, so neither may contain a space. Success is checked
// before the number is read, because on failure the output is an error message.
int SoundServer::LoadSink(const std::string& name, const std::string& description) {
  bool ok = false;
  const std::string index = Pactl("load-module module-null-sink sink_name=" + name +
                                      " sink_properties=device.description=" + description,
                                  &ok);
  return ok ? std::atoi(index.c_str()) : -1;
}

int SoundServer::LoadSource(const std::string& name, const std::string& master,
                            const std::string& description) {
  bool ok = false;
  const std::string index =
      Pactl("load-module module-remap-source source_name=" + name + " master=" + master +
                " source_properties=device.description=" + description,
            &ok);
  return ok ? std::atoi(index.c_str()) : -1;
}

bool SoundServer::Unload(int module) {
  bool ok = false;
  Pactl("unload-module " + std::to_string(module), &ok);
  return ok;
}

void SoundServer::KeepRunning(const std::string& sink) {
  const std::string device = "--device=" + sink;
  // /dev/zero never ends, so the stream plays until the destructor's signal.
  const char* argv[] = {"pacat",        "--playback", "--latency-msec=20",
                        device.c_str(), "/dev/zero",  nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "pacat", &actions, nullptr, const_cast<char**>(argv), environ) == 0)
    keepers_.push_back(pid);
  posix_spawn_file_actions_destroy(&actions);
}

std::vector<short> SoundServer::Record(const std::string& source, double seconds) {
  const std::string path = dir_ + "/heard.raw";
  // Samples are cut to a whole number before doubling, so no sample is split: 1.5 seconds gives
  // 12000 samples, 24000 bytes.
  const long bytes = static_cast<long>(seconds * 8000) * 2;
  // head ends the recording once it has enough; timeout if the source stalls.
  const std::string command =
      "timeout 60 sh -c " +
      Quoted("pacat --record --raw --rate=8000 --channels=1 --format=s16le --latency-msec=20 -d " +
             source + " | head -c " + std::to_string(bytes)) +
      " > " + Quoted(path) + " 2>/dev/null";
  std::atomic<bool> done{false};
  std::thread recorder([&] {
    // The status is head's, or nonzero from timeout, in which case the partial file is removed.
    if (std::system(command.c_str()) != 0) std::remove(path.c_str());
    done = true;
  });
  PumpUntil([&] { return done.load(); }, 90000);
  // The thread uses locals by reference, so it must end before they do.
  recorder.join();
  return ReadSamples(path);
}

double PeakToneLevel(const std::vector<short>& samples, double hz) {
  constexpr size_t kWindow = 800, kSkip = 1600;
  double peak = 0;
  // Windows overlap by half: 3200 samples give starts at 1600, 2000 and 2400. Fewer than 2400
  // samples give no window and a result of 0.
  for (size_t from = kSkip; from + kWindow <= samples.size(); from += kWindow / 2)
    peak = std::max(peak, ToneLevel(samples, from, kWindow, hz));
  return peak;
}

}  // namespace e2e
