// The most simultaneous calls one media thread carries at 20 ms frames with
// no late frame: every call encodes, receives, buffers and decodes a frame
// each period, paced in real time; a period whose work ends after its
// deadline is late.
//
//   call_capacity_bench [--seconds N] [--codec ulaw|alaw|gsm|speex]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_codecs.h"
#include "iaxc.h"
#include "media/call_media.h"
#include "media/input_processor.h"
#include "signals.h"

using namespace kalvane::media;
using Clock = std::chrono::steady_clock;

namespace {

// Runs `calls` calls for `periods` periods; returns the late periods.
int late_periods(int format, int calls, int periods, const std::vector<int16_t>& speech,
                 double* busiest_ms) {
  std::vector<std::unique_ptr<CallMedia>> media;
  for (int i = 0; i < calls; ++i)
    media.push_back(std::make_unique<CallMedia>(format, SpeexSettings{}));
  InputProcessor input;  // one microphone for the engine
  input.configure(IAXC_FILTER_DENOISE | IAXC_FILTER_AAGC | IAXC_FILTER_CN, -99.0f);
  Frame mic{}, out{}, played{};
  uint8_t buf[512];
  int late = 0;
  *busiest_ms = 0;
  const size_t frames = speech.size() / kFrameSamples;
  auto deadline = Clock::now();
  for (int p = 0; p < periods; ++p) {
    deadline += std::chrono::milliseconds(kFrameMs);
    const auto start = Clock::now();
    const size_t f = static_cast<size_t>(p) % frames;
    std::copy(speech.begin() + f * kFrameSamples, speech.begin() + (f + 1) * kFrameSamples,
              mic.begin());
    input.process(mic, played, 1.0f);
    const int64_t now = 1000000 + 20 * static_cast<int64_t>(p);
    for (auto& call : media) {
      const size_t n = call->encode(mic, buf, sizeof buf);
      call->receive(format, static_cast<uint32_t>(20 * p), buf, n, now);
      call->playout(now, out);
    }
    played = out;
    const auto end = Clock::now();
    *busiest_ms =
        std::max(*busiest_ms, std::chrono::duration<double, std::milli>(end - start).count());
    if (end > deadline) ++late;
    std::this_thread::sleep_until(deadline);
  }
  return late;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 3;
  std::string only;
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--codec")) only = argv[i + 1];
  }
  const int periods = std::max(1, seconds) * 1000 / kFrameMs;
  const auto speech = test::vowel(8000 * 4);
  std::printf("simultaneous calls on one media thread, %d s per try, no late 20 ms period\n",
              seconds);
  for (const auto& c : bench::kCodecs) {
    if (!only.empty() && only != c.name) continue;
    // Double until a period is late, then bisect.
    int good = 0, bad = 0;
    double busiest = 0;
    for (int n = 8;; n *= 2) {
      if (late_periods(c.format, n, periods, speech, &busiest) > 0) {
        bad = n;
        break;
      }
      good = n;
      if (n >= 16384) break;
    }
    while (bad && bad - good > std::max(1, good / 32)) {
      const int mid = (good + bad) / 2;
      (late_periods(c.format, mid, periods, speech, &busiest) > 0 ? bad : good) = mid;
    }
    late_periods(c.format, good, periods, speech, &busiest);
    std::printf("%-6s %6d calls (busiest period %.2f ms of 20)\n", c.name, good, busiest);
    std::fflush(stdout);
  }
  return 0;
}
