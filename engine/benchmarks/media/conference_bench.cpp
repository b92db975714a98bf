// What each extra leg of a conference costs the media thread: the whole
// media engine, paced in real time by a driver of the benchmark's own, with
// 1 to 4 calls joined (every leg's voice looped back to it as if the far end
// had sent it), CPU time per second of call, for u-law legs and for legs
// alternating u-law and Opus (the pipeline then runs at 16 kHz).
//
//   conference_bench [--seconds N]
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "iaxc.h"
#include "media/media_engine.h"
#include "signals.h"

using namespace kalvane;
using Clock = std::chrono::steady_clock;

namespace {

double thread_cpu_s() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// A driver whose clock is the benchmark's loop.
class LoopDriver : public sound::AudioDriver {
 public:
  const char* name() const override { return "benchmark"; }
  std::vector<sound::Device> devices() const override { return {}; }
  void selected(int* input, int* output, int* ring) const override { *input = *output = *ring = 0; }
  bool start(sound::FrameSink* sink, std::string*) override {
    sink_ = sink;
    return true;
  }
  void stop() override { sink_ = nullptr; }
  bool select(int, int, int, std::string*) override { return true; }
  void request_rate(int rate) override { rate_ = rate; }
  sound::FrameSink* sink() const { return sink_; }
  int rate() const { return rate_; }

 private:
  sound::FrameSink* sink_ = nullptr;
  int rate_ = sound::kSampleRate;
};

// CPU ms per second of call with `legs` calls joined, formats in turn.
double cost(const std::vector<int>& formats, int legs, int seconds,
            const std::vector<int16_t>& speech) {
  LoopDriver* driver = nullptr;
  sound::Drivers drivers;
  drivers.open = [&](int, std::string*) {
    auto d = std::make_unique<LoopDriver>();
    driver = d.get();
    return std::unique_ptr<sound::AudioDriver>(std::move(d));
  };
  drivers.silent = [] { return std::unique_ptr<sound::AudioDriver>(); };
  media::MediaEngine* engine = nullptr;
  std::vector<uint32_t> stamps(static_cast<size_t>(legs), 0);
  media::MediaEngine::Hooks hooks;
  hooks.send_voice = [&](int call, int format, const uint8_t* data, size_t len, bool cng) {
    uint32_t& ts = stamps[static_cast<size_t>(call)];
    ts += 20;
    if (!cng) engine->receive(call, format, ts, data, len);
  };
  media::MediaEngine m(hooks, drivers);
  engine = &m;
  if (m.open(0) != 0 || !driver) return -1;
  m.set_filters(IAXC_FILTER_DENOISE | IAXC_FILTER_AAGC | IAXC_FILTER_CN);
  std::vector<int> calls;
  for (int k = 0; k < legs; ++k) {
    m.call_begin(k, formats[static_cast<size_t>(k) % formats.size()]);
    calls.push_back(k);
  }
  m.select(0);
  if (legs > 1) m.set_conference(calls);
  int16_t in[sound::kMaxFrameSamples], out[sound::kMaxFrameSamples];
  const int periods = seconds * 1000 / sound::kFrameMs;
  double busy = 0;
  auto deadline = Clock::now();
  size_t at = 0;
  for (int p = 0; p < periods; ++p) {
    deadline += std::chrono::milliseconds(sound::kFrameMs);
    const size_t n = sound::frame_samples(driver->rate());
    for (size_t i = 0; i < n; ++i)
      in[i] = speech[(at + i / (n / sound::kFrameSamples)) % speech.size()];
    at += sound::kFrameSamples;
    const double start = thread_cpu_s();
    if (auto* sink = driver->sink()) sink->process(in, out, nullptr, driver->rate());
    if (p >= 50) busy += thread_cpu_s() - start;  // past the first second
    std::this_thread::sleep_until(deadline);
  }
  m.close();
  return busy / (seconds - 1) * 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 4;
  for (int i = 1; i + 1 < argc; ++i)
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::max(2, std::atoi(argv[i + 1]));
  const auto speech = media::test::vowel(8000 * 4);
  std::printf("conference: media thread CPU per second of call, %d s per row, default filters\n",
              seconds);
  const struct {
    const char* name;
    std::vector<int> formats;
  } sets[] = {{"u-law legs", {IAXC_FORMAT_ULAW}},
              {"u-law and Opus legs", {IAXC_FORMAT_ULAW, IAXC_FORMAT_OPUS}}};
  for (const auto& set : sets) {
    double one = 0;
    for (int legs = 1; legs <= 4; ++legs) {
      const double ms = cost(set.formats, legs, seconds, speech);
      if (legs == 1) one = ms;
      std::printf("%-20s %d leg%s: %6.2f ms/s", set.name, legs, legs > 1 ? "s" : " ", ms);
      if (legs > 1) std::printf("  (%.2f ms/s per leg beyond the first)", (ms - one) / (legs - 1));
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  return 0;
}
