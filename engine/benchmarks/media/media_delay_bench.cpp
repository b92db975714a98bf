// One-way mouth-to-ear delay between two engines (the iaxcli client) on
// loopback, per codec, at zero jitter and through the relay at 40 ms jitter:
// speech-like bursts go into A's input file; the lag of B's output file
// against it, less the difference of the two engines' start times, is the
// delay. Envelopes are correlated (1 ms steps), so vocoders measure as well as
// G.711. Wideband codecs run with 16 kHz files on both sides.
//
//   media_delay_bench IAXCLI RELAY_PY [--codec ulaw|alaw|gsm|speex|g722|speexwb|opus]
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_codecs.h"
#include "iaxc.h"
#include "media/codec.h"
#include "peer_process.h"
#include "signals.h"

using namespace kalvane::media;
using kalvane::test::JsonField;
using kalvane::test::PeerProcess;
using Clock = std::chrono::steady_clock;

namespace {

// Bursts of a vowel-like sound with irregular lengths and gaps.
std::vector<int16_t> syllables(size_t samples, int rate) {
  const auto voice = test::vowel(samples, 8000, rate);
  const size_t per_ms = static_cast<size_t>(rate / 1000);
  std::vector<int16_t> out(samples, 0);
  // The seed is fixed, so every run and codec gets the same pattern of bursts. The draw covers lo
  // up to hi - 1.
  uint32_t seed = 7;
  auto next = [&](int lo, int hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + static_cast<int>((seed >> 8) % static_cast<uint32_t>(hi - lo));
  };
  // Irregular bursts keep the envelope from matching itself at a wrong lag. At 8000 Hz, draws of
  // 100 on and 60 off copy 800 samples and move i by 1280; the skipped 480 stay zero.
  for (size_t i = 0; i < samples;) {
    const size_t on = static_cast<size_t>(next(80, 250)) * per_ms,
                 off = static_cast<size_t>(next(50, 400)) * per_ms;
    for (size_t k = 0; k < on && i + k < samples; ++k) out[i + k] = voice[i + k];
    i += on + off;
  }
  return out;
}

// Rectified, smoothed, one value per millisecond, mean removed.
std::vector<double> envelope(const std::vector<int16_t>& pcm, int rate) {
  const size_t per_ms = static_cast<size_t>(rate / 1000);
  std::vector<double> e(pcm.size() / per_ms);
  for (size_t m = 0; m < e.size(); ++m) {
    double s = 0;
    // Each value sums two milliseconds but advances by one, so neighbours overlap: at 8000 Hz
    // value m covers samples 8m to 8m + 15, cut short at the end of the signal.
    for (size_t i = m * per_ms; i < (m + 2) * per_ms && i < pcm.size(); ++i) s += std::abs(pcm[i]);
    e[m] = s;
  }
  double mean = 0;
  for (double v : e) mean += v;
  mean /= e.empty() ? 1 : e.size();
  // Rectified sums are never negative; without removing the mean, that shared offset would raise
  // the correlation at every lag.
  for (double& v : e) v -= mean;
  return e;
}

// Lag (ms) of b against a with the best normalised correlation.
std::pair<int, double> best_lag(const std::vector<double>& a, const std::vector<double>& b,
                                int max_lag) {
  // No correlation falls below -1, so lag 0 always replaces this start value. Equal scores keep
  // the smaller lag.
  std::pair<int, double> best{0, -2};
  for (int lag = 0; lag <= max_lag; ++lag) {
    double ab = 0, aa = 0, bb = 0;
    // Leaves out the first second and the last half second of `a`. `a` must hold at least 500
    // values or the unsigned subtraction wraps; the 8 s input gives 8000.
    for (size_t i = 1000; i + lag < b.size() && i < a.size() - 500; ++i) {
      ab += a[i] * b[i + lag];
      aa += a[i] * a[i];
      bb += b[i + lag] * b[i + lag];
    }
    const double c = (aa > 0 && bb > 0) ? ab / std::sqrt(aa * bb) : 0;
    if (c > best.second) best = {lag, c};
  }
  return best;
}

// The settings travel through this process's own environment, so they are in place only while the
// PeerProcess is constructed. Clearing them afterwards keeps one engine's files and rate from
// reaching the next process.
std::unique_ptr<PeerProcess> spawn(const std::vector<std::string>& argv, const std::string& in,
                                   const std::string& out, int rate) {
  setenv("KALVANE_AUDIO_IN", in.c_str(), 1);
  setenv("KALVANE_AUDIO_OUT", out.c_str(), 1);
  if (in.empty()) unsetenv("KALVANE_AUDIO_IN");
  if (rate != 8000) setenv("KALVANE_AUDIO_FILE_RATE", std::to_string(rate).c_str(), 1);
  auto p = std::make_unique<PeerProcess>(argv);
  unsetenv("KALVANE_AUDIO_IN");
  unsetenv("KALVANE_AUDIO_OUT");
  unsetenv("KALVANE_AUDIO_FILE_RATE");
  return p;
}

struct Result {
  double delay_ms = -1, correlation = 0;
  std::string jb_delay;
};

Result run(const std::string& iaxcli, const std::string& relay_py, int format, bool jitter,
           int serial) {
  char tmpl[] = "/tmp/kalvane-delay-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const int rate = codec_rate(format);
  const auto input = syllables(static_cast<size_t>(rate) * 8, rate);
  test::write_pcm(dir + "/in.raw", input);
  const std::string f = std::to_string(format) + "," + std::to_string(format);
  // Ports run from 21000 to 50999, and successive runs are two apart: process 1000 with serial 3
  // gives 21000 + 13006 = 34006.
  std::string port = std::to_string(21000 + (getpid() * 13 + 2 * serial) % 30000);
  auto b = spawn({iaxcli, "--port", port, "--audio", "file", "--accept-direct", "--answer", "0",
                  "--formats", f, "--filters", "0", "--duration", "20000"},
                 "", dir + "/b_out.raw", rate);
  b->WaitFor("\"ready\"", 10000);
  const auto b_ready = Clock::now();
  std::unique_ptr<PeerProcess> relay;
  if (jitter) {
    relay = std::make_unique<PeerProcess>(
        std::vector<std::string>{"python3", relay_py, "--target", "127.0.0.1:" + port, "--delay",
                                 "40", "--jitter", "40", "--seed", "3", "--duration", "30"});
    // B's port is already in the relay's --target, so the variable can now take the relay's port,
    // and A's call goes through the relay.
    port = JsonField(relay->WaitFor("\"listening\"", 10000), "port");
  }
  auto a = spawn({iaxcli, "--port", "0", "--audio", "file", "--call", "127.0.0.1:" + port + "/1",
                  "--formats", f, "--filters", "0", "--duration", "20000"},
                 dir + "/in.raw", dir + "/a_out.raw", rate);
  a->WaitFor("\"ready\"", 10000);
  const auto a_ready = Clock::now();
  a->WaitFor("\"complete\"", 10000);
  std::this_thread::sleep_for(std::chrono::milliseconds(7000));
  b->WaitFor("no such line", 200);
  Result r;
  // Later netstat lines overwrite earlier ones, so the last report counts. Searching from beyond
  // the "local" key passes over any delay field ahead of it.
  for (const auto& l : b->Lines())
    if (l.find("\"netstat\"") != std::string::npos)
      r.jb_delay = JsonField(l.substr(l.find("\"local\"") + 9), "delay");
  a->Send("hangup");
  a->Close();
  b->Close();
  if (relay) relay->Close();
  const auto got = test::read_pcm(dir + "/b_out.raw");
  // B starts first, so its file already holds this much time before A's begins: with A ready 400
  // ms later, a lag of 460 ms means a delay of 60 ms. Offset and delay together must fit in the
  // 1500 ms searched.
  const double offset = std::chrono::duration<double, std::milli>(a_ready - b_ready).count();
  const auto lag = best_lag(envelope(input, rate), envelope(got, rate), 1500);
  r.delay_ms = lag.first - offset;
  r.correlation = lag.second;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s IAXCLI RELAY_PY [--codec NAME]\n", argv[0]);
    return 2;
  }
  const std::string only = argc >= 5 && !std::strcmp(argv[3], "--codec") ? argv[4] : "";
  std::printf("one-way mouth-to-ear delay, two engines on loopback (file driver, filters off)\n");
  std::printf("%-8s %-22s %10s %12s %16s\n", "codec", "network", "delay ms", "envelope r",
              "jitter buffer ms");
  // Grows with each run performed, giving each its own port.
  int serial = 0;
  for (const auto& c : bench::kCodecs) {
    if (!only.empty() && only != c.name) continue;
    for (bool jitter : {false, true}) {
      const Result r = run(argv[1], argv[2], c.format, jitter, serial++);
      std::printf("%-8s %-22s %10.1f %12.3f %16s\n", c.name,
                  jitter ? "relay 40 +- 40 ms" : "direct, no jitter", r.delay_ms, r.correlation,
                  r.jb_delay.c_str());
      std::fflush(stdout);
    }
  }
  return 0;
}
