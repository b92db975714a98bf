// One start of the engine on the sound card with the microphone and the
// speaker on different devices; a sound plays so the media clock runs (as in
// a call). Prints, as one JSON line, the CPU share of the busiest thread and
// of all threads over the measuring window, read from /proc/self/task.
//
//   pa_start_probe [--input NAME] [--output NAME] [--seconds S]
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "iaxc.h"

namespace {

std::atomic<int> level_reports{0};

std::atomic<int> rests{0};  // "the microphone sends nothing" notices

int on_event(iaxc_event e) {
  if (e.type == IAXC_EVENT_LEVELS) ++level_reports;
  if (e.type == IAXC_EVENT_TEXT && std::strstr(e.ev.text.message, "microphone sends nothing"))
    ++rests;
  return 1;
}

// ms of CPU per thread, from the scheduler's exact figure (ticks where the
// kernel does not show it).
std::map<int, double> thread_cpu_ms() {
  std::map<int, double> out;
  DIR* d = opendir("/proc/self/task");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + e->d_name;
    double ms = -1;
    std::ifstream sched(base + "/sched");
    for (std::string line; ms < 0 && std::getline(sched, line);)
      if (line.rfind("se.sum_exec_runtime", 0) == 0)
        ms = std::atof(line.c_str() + line.find(':') + 1);
    if (ms < 0) {
      std::ifstream stat(base + "/stat");
      std::string all((std::istreambuf_iterator<char>(stat)), {});
      std::istringstream rest(all.substr(all.rfind(')') + 2));
      std::string field;
      long utime = 0, stime = 0;
      for (int i = 0; rest >> field; ++i) {
        if (i == 11) utime = std::atol(field.c_str());
        if (i == 12) stime = std::atol(field.c_str());
      }
      ms = (utime + stime) * 1000.0 / sysconf(_SC_CLK_TCK);
    }
    out[std::atoi(e->d_name)] = ms;
  }
  closedir(d);
  return out;
}

int find(const iaxc_audio_device* devs, int n, const std::string& name) {
  for (int i = 0; i < n; ++i)
    if (name == devs[i].name) return i;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string input = "pulse", output = "default";
  double seconds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--input")) input = argv[i + 1];
    if (!std::strcmp(argv[i], "--output")) output = argv[i + 1];
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
  }
  iaxc_set_preferred_source_udp_port(0);
  iaxc_set_event_callback(on_event);
  if (iaxc_initialize(IAXC_AUDIO_SOUNDCARD, 1) != 0) {
    std::printf("{\"error\": \"the engine did not start\"}\n");
    return 1;
  }
  iaxc_start_processing_thread();
  iaxc_audio_device* devs = nullptr;
  int n = 0, in = -1, out = -1, ring = -1;
  iaxc_audio_devices_get(&devs, &n, &in, &out, &ring);
  const int want_in = find(devs, n, input), want_out = find(devs, n, output);
  if (want_in < 0 || want_out < 0 || iaxc_audio_devices_set(want_in, want_out, want_out) != 0) {
    std::printf("{\"error\": \"devices %s and %s cannot be chosen\"}\n", input.c_str(),
                output.c_str());
    iaxc_shutdown();
    return 1;
  }
  std::vector<short> tone(8000 * 60, 0);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<short>((i / 10) % 2 ? 800 : -800);
  iaxc_sound s{tone.data(), static_cast<long>(tone.size()), 0, 0, 0, 0, 0, nullptr};
  iaxc_play_sound(&s, 0);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // streams open and settle
  const int reports0 = level_reports;
  const auto before = thread_cpu_ms();
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const auto after = thread_cpu_ms();
  const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const int reports = level_reports - reports0;
  double busiest = 0, total = 0;
  for (const auto& [tid, ms] : after) {
    auto it = before.find(tid);
    const double used = ms - (it == before.end() ? 0 : it->second);
    busiest = std::max(busiest, used);
    total += used;
  }
  std::printf(
      "{\"busiest_thread_percent\": %.2f, \"all_threads_percent\": %.2f, \"threads\": %zu, "
      "\"level_reports_per_s\": %.1f, \"microphone_rested\": %d}\n",
      busiest / span / 10.0, total / span / 10.0, after.size(), reports / span, rests.load());
  std::fflush(stdout);
  iaxc_shutdown();
  return 0;
}
