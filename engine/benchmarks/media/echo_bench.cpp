// Echo cancellers on a simulated echo path: far-end speech through a
// slightly non-linear loudspeaker into a room (50-250 ms to the microphone,
// decaying reflections), added to near-end speech and noise. For each
// canceller it prints the echo return loss enhancement (ERLE) after 2 s of
// far-end speech at three path delays, the time to converge again after the
// path changes, how much of the near-end speech survives double talk (and,
// as checks of that measure, near end alone, and what it reads with no near
// end at all), the echo left beside it, the delay the canceller adds to the near-end speech and its
// CPU time per second of call.
//
//   echo_bench [--rate 8000|16000] [--quick]
//
// The speech comes from espeak-ng (two voices), or, without it, from
// synthetic vowels.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media/echo_canceller.h"
#include "media/levels.h"
#include "signals.h"

using namespace kalvane::media;

namespace {

using Pcm = std::vector<int16_t>;

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// Speech by espeak-ng at `rate`, repeated to `seconds`; empty without it.
Pcm spoken(const std::string& voice, const std::string& text, int rate, double seconds) {
  const std::string cmd = "espeak-ng -v " + voice + " -s 160 --stdout \"" + text +
                          "\" 2>/dev/null | sox -t wav - -r " + std::to_string(rate) +
                          " -t raw -e signed -b 16 -c 1 - 2>/dev/null";
  Pcm once;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    int16_t buf[4096];
    size_t n;
    while ((n = fread(buf, 2, 4096, p)) > 0) once.insert(once.end(), buf, buf + n);
    pclose(p);
  }
  if (once.size() < size_t(rate)) return {};
  Pcm out;
  while (out.size() < seconds * rate) out.insert(out.end(), once.begin(), once.end());
  out.resize(size_t(seconds * rate));
  return out;
}

// Scales `x` to an RMS level of `db` over its active part.
void normalise(Pcm& x, double db) {
  double sum = 0;
  size_t active = 0;
  for (int16_t v : x)
    if (std::abs(v) > 300) sum += double(v) * v, ++active;
  if (!active) return;
  const double gain = 32768.0 * std::pow(10.0, db / 20) / std::sqrt(sum / active);
  for (auto& v : x) v = saturate(static_cast<int32_t>(std::lround(v * gain)));
}

// Speech of one voice or the other, `seconds` long.
Pcm speech(bool far, int rate, double seconds, bool* synthetic) {
  Pcm x = far ? spoken("en-us",
                       "Good morning. I am calling about the order we sent last week, "
                       "the delivery was late and two boxes were missing.",
                       rate, seconds)
              : spoken("en+f3",
                       "Yes, I can hear you. Let me look that up for you, "
                       "which address was it sent to?",
                       rate, seconds);
  if (x.empty()) {
    *synthetic = true;
    x = test::vowel(size_t(seconds * rate), 8000, rate);
    if (!far)  // another voice: an octave up, different syllables
      for (size_t i = 0; i < x.size(); ++i) x[i] = x[(i * 2) % x.size()];
    for (size_t i = 0; i < x.size(); ++i)  // words and pauses
      if ((i * 10 / rate + (far ? 0 : 2)) % 5 == 4) x[i] = 0;
  }
  normalise(x, far ? -20 : -24);
  return x;
}

// A room: the direct path after `delay_ms`, then reflections decaying by
// 60 dB in `rt60_ms`, scaled so that the echo is `loss_db` below the far end.
std::vector<float> room(int rate, int delay_ms, int rt60_ms, double loss_db, uint32_t seed) {
  const size_t start = size_t(rate) * delay_ms / 1000;
  const size_t length = size_t(rate) * rt60_ms / 1000;
  std::vector<float> h(start + length, 0.0f);
  const double tau = rt60_ms / 1000.0 * rate / 6.9;
  double energy = 0;
  for (size_t n = 0; n < length; ++n) {
    seed = seed * 1664525u + 1013904223u;
    const double r = (int32_t(seed >> 8) % 20001 - 10000) / 10000.0;
    const double v = (n == 0 ? 1.0 : 0.5 * r) * std::exp(-double(n) / tau);
    h[start + n] = float(v);
    energy += v * v;
  }
  const double scale = std::pow(10.0, -loss_db / 20) / std::sqrt(energy);
  for (auto& v : h) v = float(v * scale);
  return h;
}

// The loudspeaker: a little soft clipping.
float speaker(int16_t x) {
  const float s = x / 32768.0f;
  return std::tanh(2.0f * s) / 2.0f * 32768.0f;
}

// The echo of `far` through the rooms, switching from one to the next at
// the given sample positions.
std::vector<float> echo_of(const Pcm& far, const std::vector<std::vector<float>>& rooms,
                           const std::vector<size_t>& switches) {
  std::vector<float> driven(far.size()), out(far.size(), 0.0f);
  for (size_t i = 0; i < far.size(); ++i) driven[i] = speaker(far[i]);
  size_t r = 0;
  for (size_t i = 0; i < far.size(); ++i) {
    while (r + 1 < rooms.size() && i >= switches[r]) ++r;
    const auto& h = rooms[r];
    double acc = 0;
    for (size_t k = 0; k < h.size() && k <= i; ++k)
      if (h[k] != 0.0f) acc += h[k] * driven[i - k];
    out[i] = float(acc);
  }
  return out;
}

struct Run {
  Pcm out;
  double cpu = 0;  // seconds
};

using Make = std::function<std::unique_ptr<EchoCanceller>(int)>;

Run cancel(const Make& make, int rate, const Pcm& far, const Pcm& mic) {
  auto c = make(rate);
  const size_t n = frame_samples(rate);
  Run run;
  run.out.resize(mic.size());
  AnyFrame frame{}, played{};
  const double start = cpu_seconds();
  for (size_t i = 0; i + n <= mic.size(); i += n) {
    std::copy(mic.begin() + i, mic.begin() + i + n, frame.begin());
    // What played during the frame before is what the engine hands over.
    std::fill(played.begin(), played.end(), 0);
    if (i >= n) std::copy(far.begin() + (i - n), far.begin() + i, played.begin());
    c->process(frame.data(), played.data());
    std::copy(frame.begin(), frame.begin() + n, run.out.begin() + i);
  }
  run.cpu = cpu_seconds() - start;
  return run;
}

// The microphone: echo, near-end speech and noise at -70 dBFS.
Pcm microphone(const std::vector<float>& echo, const Pcm& near) {
  Pcm mic(echo.size());
  uint32_t seed = 7;
  for (size_t i = 0; i < mic.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = (int32_t(seed >> 16) % 20 - 10) * 1.0f;  // about -70 dBFS
    mic[i] = saturate(static_cast<int32_t>(std::lround(echo[i] + near[i] + noise)));
  }
  return mic;
}

double power(const float* x, size_t n) {
  double s = 0;
  for (size_t i = 0; i < n; ++i) s += double(x[i]) * x[i];
  return s;
}
double power(const int16_t* x, size_t n) {
  double s = 0;
  for (size_t i = 0; i < n; ++i) s += double(x[i]) * x[i];
  return s;
}

// ERLE over [from, to): echo power against what is left of it, counted in
// the frames where the echo is clearly above the noise; NaN without any.
double erle_db(const std::vector<float>& echo, const Pcm& out, size_t from, size_t to,
               size_t frame) {
  double e = 0, r = 0;
  for (size_t i = from; i + frame <= to; i += frame) {
    const double pe = power(echo.data() + i, frame);
    if (pe / frame < 100.0 * 100.0) continue;  // the echo below -50 dBFS: a pause
    e += pe;
    r += power(out.data() + i, frame);
  }
  return e > 0 ? 10 * std::log10(e / std::max(r, 1.0)) : NAN;
}

struct Figures {
  double erle[3];
  double converge_s;
  double near_kept_db;   // during double talk
  double near_alone_db;  // near end alone, far end silent
  double floor_db;       // "kept" with no near end: what the measure reads from echo and noise
  double dt_erle;
  double delay_ms;
  double cpu_ms_per_s;
};

constexpr int kDelays[3] = {50, 150, 250};

Figures measure(const Make& make, int rate, const Pcm& far, const Pcm& near, bool quick) {
  Figures f{};
  const size_t n = frame_samples(rate);
  const size_t s = rate;  // a second
  double cpu = 0, audio = 0;
  // The delay the canceller adds to near-end speech, with no far end: the
  // near end in its output is measured that much later.
  {
    const size_t length = 4 * s;
    const Pcm n_part(near.begin(), near.begin() + length);
    const Run run =
        cancel(make, rate, Pcm(length, 0), microphone(std::vector<float>(length), n_part));
    const long delay = test::align(n_part, run.out, rate / 20, s, 2 * s).lag;
    f.delay_ms = delay * 1000.0 / rate;
    f.near_alone_db =
        test::near_kept(std::vector<float>(length), n_part, run.out, delay, s, length, rate, false)
            .near_db;
  }
  const long delay = std::lround(f.delay_ms * rate / 1000.0);
  // Far-end talk alone through one room; ERLE after the first 2 s.
  for (int d = 0; d < 3; ++d) {
    const size_t length = (quick ? 5 : 8) * s;
    const Pcm f_part(far.begin(), far.begin() + length);
    const auto echo = echo_of(f_part, {room(rate, kDelays[d], 200, 10, 11 + d)}, {});
    const Run run = cancel(make, rate, f_part, microphone(echo, Pcm(length, 0)));
    f.erle[d] = erle_db(echo, run.out, 2 * s, length, n);
    cpu += run.cpu;
    audio += length / double(rate);
  }
  // A path change after 6 s, from 80 ms to 220 ms and another room, then
  // 6 s more of far-end talk; then 6 s of double talk.
  {
    const size_t change = 6 * s, talk = 12 * s, end = std::min(far.size(), size_t(18 * s));
    const Pcm f_part(far.begin(), far.begin() + end);
    Pcm n_part(end, 0);
    std::copy(near.begin() + talk, near.begin() + end, n_part.begin() + talk);
    const auto echo =
        echo_of(f_part, {room(rate, 80, 200, 10, 21), room(rate, 220, 300, 8, 22)}, {change});
    const Run run = cancel(make, rate, f_part, microphone(echo, n_part));
    cpu += run.cpu;
    audio += end / double(rate);
    // Converged from the first of three 200 ms windows in a row (of those
    // with echo to measure) that each keep 20 dB, and for good: no two
    // windows in a row fall short after them. (A canceller that finds the
    // new path and loses it again when the reference moves has not
    // converged.)
    const size_t window = s / 5;
    std::vector<std::pair<size_t, bool>> windows;  // start, kept 20 dB
    for (size_t i = change; i + window <= talk; i += window) {
      const double e = erle_db(echo, run.out, i, i + window, n);
      if (!std::isnan(e)) windows.emplace_back(i, e >= 20.0);
    }
    f.converge_s = (talk - change) / double(rate);  // never
    for (size_t j = 0; j + 3 <= windows.size(); ++j) {
      bool holds = windows[j].second && windows[j + 1].second && windows[j + 2].second;
      for (size_t k = j + 3; holds && k + 1 < windows.size(); ++k)
        holds = windows[k].second || windows[k + 1].second;
      if (holds) {
        f.converge_s = (windows[j].first - change) / double(rate);
        break;
      }
    }
    // Double talk: the near end in the output where both talk, at the
    // canceller's delay (the reference it holds back delays only the far
    // end). The same measure on the output of the same echo with no near
    // end at all reads what echo and noise make of it.
    const test::Kept kept = test::near_kept(echo, n_part, run.out, delay, talk, end, rate, true);
    f.near_kept_db = kept.near_db;
    f.dt_erle = kept.echo_db;
    const Run alone = cancel(make, rate, f_part, microphone(echo, Pcm(end, 0)));
    f.floor_db = test::near_kept(echo, n_part, alone.out, delay, talk, end, rate, true).near_db;
  }
  f.cpu_ms_per_s = cpu / audio * 1000.0;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int rate = kSampleRate;
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rate") && i + 1 < argc)
      rate = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--quick"))
      quick = true;
    else {
      std::fprintf(stderr, "usage: echo_bench [--rate 8000|16000] [--quick]\n");
      return 2;
    }
  }
  if (rate != kSampleRate && rate != kWideRate) rate = kSampleRate;
  bool synthetic = false;
  const Pcm far = speech(true, rate, 18, &synthetic);
  const Pcm near = speech(false, rate, 18, &synthetic);
  std::printf(
      "echo path: %d Hz, far end -20 dBFS through a soft-clipping speaker, echo 8-10 dB "
      "below it, near end -24 dBFS, noise -70 dBFS; %s speech\n",
      rate, synthetic ? "synthetic" : "espeak-ng");
  struct Candidate {
    const char* name;
    Make make;
  };
  const Candidate candidates[] = {
      {"speexdsp, 128 ms tail (before)", [](int r) { return make_speex_canceller(r, 128); }},
      // Its own delay search only, then with the reference held back by the
      // bulk delay found beforehand (the one calls use), each at two
      // suppression levels; then aligned, moderate suppression with a
      // low-suppression twin's output while the near end talks.
      {"webrtc, moderate",
       [](int r) {
         return make_webrtc_canceller(r, {Suppression::moderate, false, false});
       }},
      {"webrtc, low",
       [](int r) {
         return make_webrtc_canceller(r, {Suppression::low, false, false});
       }},
      {"webrtc, moderate, aligned (used)",
       [](int r) {
         return make_webrtc_canceller(r, {Suppression::moderate, true, false});
       }},
      {"webrtc, low, aligned",
       [](int r) {
         return make_webrtc_canceller(r, {Suppression::low, true, false});
       }},
      {"webrtc, aligned, eased in DT",
       [](int r) {
         return make_webrtc_canceller(r, {Suppression::moderate, true, true});
       }},
  };
  std::printf("%-33s %7s %7s %7s %8s %9s %7s %7s %8s %6s %6s\n", "canceller", "ERLE50", "ERLE150",
              "ERLE250", "converge", "DT near", "alone", "floor", "DT ERLE", "delay", "CPU");
  std::printf("%-33s %7s %7s %7s %8s %9s %7s %7s %8s %6s %6s\n", "", "dB", "dB", "dB", "s", "dB",
              "dB", "dB", "dB", "ms", "ms/s");
  for (const Candidate& c : candidates) {
    const Figures f = measure(c.make, rate, far, near, quick);
    std::printf("%-33s %7.1f %7.1f %7.1f %8.2f %9.1f %7.1f %7.1f %8.1f %6.1f %6.2f\n", c.name,
                f.erle[0], f.erle[1], f.erle[2], f.converge_s, f.near_kept_db, f.near_alone_db,
                f.floor_db, f.dt_erle, f.delay_ms, f.cpu_ms_per_s);
    std::fflush(stdout);
  }
  std::printf(
      "targets: ERLE >= 25 dB after 2 s of far-end speech, converged (three 200 ms "
      "windows in a row >= 20 dB, never two below after them) within 1 s of a path "
      "change, near end kept within 3 dB\n");
  return 0;
}
