// Speech quality under random packet loss, per codec: two calls' media sides
// (CallMedia, as the engine runs them) exchange spoken speech 20 ms at a
// time in both directions, every packet passing the engine's fault filter
// with a seeded drop rate. The figure is the log-spectral distance (dB, lower
// is better) of what B plays against what A sent, time-aligned, over the
// 100-3800 Hz band that every codec carries, on the frames where A speaks.
// Concealment, and Opus's rebuilding of a lost packet from the next one,
// show in it; the encoders learn the loss from what their own side
// receives, as in a call, so the first 3 s (the learning) are left out.
//
//   loss_quality_bench [--seed N]
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_codecs.h"
#include "iaxc.h"
#include "media/call_media.h"
#include "media/codec.h"
#include "signals.h"
#include "tests/support/fault_filter.h"

using namespace kalvane::media;
using kalvane::transport::Datagram;
using kalvane::transport::Direction;
using kalvane::transport::FaultFilter;

namespace {

// Spoken speech at `rate` (a few sentences); a vowel-like sound when the
// synthesiser is missing.
std::vector<int16_t> speech_at(int rate) {
  char tmpl[] = "/tmp/kalvane-lossbench-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string cmd =
      "espeak-ng -v en -s 150 -w " + dir +
      "/s.wav 'The quick brown fox jumps over the lazy dog. Voice travels over the network "
      "with care. Seven silver swans swam silently seaward. Please call me back at five.' "
      ">/dev/null 2>&1 && sox " +
      dir + "/s.wav -r " + std::to_string(rate) + " -c 1 -b 16 -e signed-integer -t raw " + dir +
      "/s.raw >/dev/null 2>&1";
  if (std::system(cmd.c_str()) == 0) {
    auto pcm = test::read_pcm(dir + "/s.raw");
    if (pcm.size() > static_cast<size_t>(rate) * 4) return pcm;
  }
  return test::vowel(static_cast<size_t>(rate) * 8, 8000, rate);
}

void fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * M_PI / len);
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> u = 1;
      for (size_t k = 0; k < len / 2; ++k, u *= w) {
        const auto x = a[i + k], y = a[i + k + len / 2] * u;
        a[i + k] = x + y;
        a[i + k + len / 2] = x - y;
      }
    }
  }
}

// Power spectrum of a Hann-windowed 32 ms frame starting at `at`.
std::vector<double> spectrum(const std::vector<int16_t>& x, size_t at, size_t n) {
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < n; ++i) {
    const double h = 0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1));
    a[i] = at + i < x.size() ? x[at + i] * h : 0.0;
  }
  fft(a);
  std::vector<double> p(n / 2);
  for (size_t k = 0; k < n / 2; ++k) p[k] = std::norm(a[k]) + 1e-3;
  return p;
}

double level_db_of(const std::vector<int16_t>& x, size_t at, size_t n) {
  double s = 0;
  for (size_t i = at; i < at + n && i < x.size(); ++i) s += double(x[i]) * x[i];
  return 10 * std::log10(s / n + 1e-9);
}

// Mean log-spectral distance of `got` (shifted by `lag`) against `ref`, over
// frames where `ref` is within 35 dB of its loudest frame.
double lsd_db(const std::vector<int16_t>& ref, const std::vector<int16_t>& got, long lag, int rate,
              size_t from) {
  const size_t n = rate == 16000 ? 512 : 256, hop = n / 2;
  const size_t lo = 100 * n / rate, hi = 3800 * n / rate;
  std::vector<double> energy;
  for (size_t at = 0; at + n <= ref.size(); at += hop) energy.push_back(level_db_of(ref, at, n));
  double loudest = -200;
  for (double e : energy) loudest = std::max(loudest, e);
  double sum = 0;
  int frames = 0;
  for (size_t f = 0, at = 0; at + n <= ref.size(); ++f, at += hop) {
    if (at < from || energy[f] < loudest - 35 || at + lag + n > got.size()) continue;
    const auto pr = spectrum(ref, at, n), pg = spectrum(got, at + lag, n);
    double d = 0;
    for (size_t k = lo; k < hi; ++k) {
      const double v = 10 * std::log10(pr[k] / pg[k]);
      d += v * v;
    }
    sum += std::sqrt(d / (hi - lo));
    ++frames;
  }
  return frames ? sum / frames : -1;
}

struct Run {
  std::vector<int16_t> played;  // by B
  int dropped = 0, sent = 0;
};

// A and B in a call of `format`, both speaking `speech` (B a second later);
// each direction loses `loss` percent of its packets.
Run call(int format, const std::vector<int16_t>& speech, double loss, uint64_t seed) {
  CallMedia a(format, SpeexSettings{}), b(format, SpeexSettings{});
  FaultFilter net(seed, FaultFilter::Rates{loss / 100.0, 0, 0, 0});
  const size_t frame = frame_samples(a.rate());
  const size_t frames = speech.size() / frame + 25;  // and half a second to drain
  Run r;
  std::vector<int16_t> silence(frame, 0);
  AnyFrame out{};
  uint8_t buf[1500];
  const int64_t t0 = 1000000;
  auto pass = [&](Direction d, CallMedia& to, const uint8_t* data, size_t n, uint32_t ts,
                  int64_t now) {
    if (!n) return;
    ++r.sent;
    Datagram dg{{}, std::vector<uint8_t>(data, data + n)};
    const auto delivered = net.process(d, std::move(dg), now);
    if (delivered.empty()) ++r.dropped;
    for (const auto& x : delivered) to.receive(format, ts, x.bytes.data(), x.bytes.size(), now + 5);
  };
  for (size_t k = 0; k < frames; ++k) {
    const int64_t now = t0 + 20 * static_cast<int64_t>(k);
    const uint32_t ts = static_cast<uint32_t>(20 * k);
    const int16_t* a_mic =
        (k + 1) * frame <= speech.size() ? speech.data() + k * frame : silence.data();
    const size_t b_at = k >= 50 ? (k - 50) * frame : speech.size();
    const int16_t* b_mic = b_at + frame <= speech.size() ? speech.data() + b_at : silence.data();
    pass(Direction::kOutgoing, b, buf, a.encode(a_mic, buf, sizeof buf), ts, now);
    pass(Direction::kIncoming, a, buf, b.encode(b_mic, buf, sizeof buf), ts, now);
    b.playout(now + 5, out.data());
    r.played.insert(r.played.end(), out.begin(), out.begin() + frame);
    a.playout(now + 5, out.data());
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t seed = 5;
  for (int i = 1; i + 1 < argc; ++i)
    if (!std::strcmp(argv[i], "--seed")) seed = std::strtoull(argv[i + 1], nullptr, 10);
  const auto narrow = speech_at(8000), wide = speech_at(16000);
  const double losses[] = {0, 5, 10, 20};
  std::printf(
      "log-spectral distance, dB (100-3800 Hz, lower is better), spoken speech, "
      "random loss both ways, seed %llu\n",
      static_cast<unsigned long long>(seed));
  std::printf("%-8s", "codec");
  for (double l : losses) std::printf(" %8.0f %%", l);
  std::printf("   measured loss at 20 %%\n");
  for (const auto& c : bench::kCodecs) {
    const int rate = codec_rate(c.format);
    const auto& speech = rate == 16000 ? wide : narrow;
    std::printf("%-8s", c.name);
    double measured = 0;
    for (double l : losses) {
      const Run r = call(c.format, speech, l, seed);
      // Judged from 3 s on, once the encoders and the playout have adapted
      // to the loss (which may move the playout by a frame): aligned there.
      const size_t from = static_cast<size_t>(3 * rate);
      const long lag = test::align(speech, r.played, rate / 5, from, 2 * rate).lag;
      std::printf(" %10.2f", lsd_db(speech, r.played, lag, rate, from));
      std::fflush(stdout);
      measured = r.sent ? 100.0 * r.dropped / r.sent : 0;
    }
    std::printf("   %6.1f %%\n", measured);
  }
  return 0;
}
