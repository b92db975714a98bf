// Test signals, measures and file helpers shared by the media tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "media/codec.h"
#include "media/fft.h"
#include "media/frame.h"

namespace kalvane::media::test {

// A vowel-like sound: a 120 Hz voice with harmonics shaped by two formants,
// with a slow syllable envelope.
inline std::vector<int16_t> vowel(size_t samples, double amplitude = 8000, int rate = 8000) {
  std::vector<int16_t> out(samples);
  for (size_t i = 0; i < samples; ++i) {
    const double t = i / double(rate);
    const double f0 = 120 + 15 * std::sin(2 * M_PI * 3 * t);
    double v = 0;
    for (int h = 1; h * 120 < 3600; ++h) {
      const double f = h * 120.0;
      const double formants = std::exp(-std::pow((f - 700) / 200, 2)) +
                              0.6 * std::exp(-std::pow((f - 1200) / 300, 2)) + 0.05;
      v += formants * std::sin(2 * M_PI * h * f0 * t / 1.0 + h);
    }
    const double envelope = 0.6 + 0.4 * std::sin(2 * M_PI * 2 * t);
    out[i] = static_cast<int16_t>(std::clamp(amplitude * envelope * v / 3.0, -32768.0, 32767.0));
  }
  return out;
}

inline std::vector<int16_t> tone(size_t samples, double hz, double amplitude = 10000,
                                 int rate = 8000) {
  std::vector<int16_t> out(samples);
  for (size_t i = 0; i < samples; ++i)
    out[i] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * i / double(rate)));
  return out;
}

// Normalised correlation of `a` and `b` shifted by `lag` (b[i + lag] ~ a[i]).
inline double correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, long lag,
                          size_t from, size_t count) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = from; i < from + count; ++i) {
    const long j = static_cast<long>(i) + lag;
    if (i >= a.size() || j < 0 || static_cast<size_t>(j) >= b.size()) continue;
    ab += double(a[i]) * b[j];
    aa += double(a[i]) * a[i];
    bb += double(b[j]) * b[j];
  }
  return (aa > 0 && bb > 0) ? ab / std::sqrt(aa * bb) : 0;
}

struct Alignment {
  long lag = 0;
  double correlation = 0;
};

// The lag in [0, max_lag] at which `b` best matches `a`.
inline Alignment align(const std::vector<int16_t>& a, const std::vector<int16_t>& b, long max_lag,
                       size_t from, size_t count) {
  Alignment best;
  for (long lag = 0; lag <= max_lag; ++lag) {
    const double c = correlation(a, b, lag, from, count);
    if (c > best.correlation) best = {lag, c};
  }
  return best;
}

// Signal to noise ratio in dB of `b` against the reference `a` at a lag.
inline double snr_db(const std::vector<int16_t>& a, const std::vector<int16_t>& b, long lag,
                     size_t from, size_t count) {
  double sig = 0, err = 0;
  for (size_t i = from; i < from + count && i + lag < b.size(); ++i) {
    const double d = double(b[i + lag]) - a[i];
    sig += double(a[i]) * a[i];
    err += d * d;
  }
  return err > 0 ? 10 * std::log10(sig / err) : 200;
}

// The share of the power of x[from, from + count) that lies at `hz`
// (Goertzel, Hann window): near 1 for a pure tone, near 0 without it.
inline double tone_share(const std::vector<int16_t>& x, double hz, int rate, size_t from,
                         size_t count) {
  if (from + count > x.size() || count < 2) return 0;
  const double w = 2 * M_PI * hz / rate, coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0, energy = 0, sum_h = 0, sum_h2 = 0;
  for (size_t i = 0; i < count; ++i) {
    const double h = 0.5 - 0.5 * std::cos(2 * M_PI * i / (count - 1));
    const double v = x[from + i] * h;
    const double s0 = v + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
    energy += v * v;
    sum_h += h;
    sum_h2 += h * h;
  }
  if (energy <= 0) return 0;
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;  // |X(hz)|^2
  // A windowed sine of amplitude a: |X|^2 = (a sum_h / 2)^2, energy
  // a^2 sum_h2 / 2.
  return power / energy * 2 * sum_h2 / (sum_h * sum_h);
}

inline std::vector<int16_t> read_pcm(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<int16_t> pcm(bytes.size() / 2);
  std::copy(bytes.data(), bytes.data() + pcm.size() * 2, reinterpret_cast<char*>(pcm.data()));
  return pcm;
}

inline void write_pcm(const std::string& path, const std::vector<int16_t>& pcm) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2);
}

// What a codec alone makes of `pcm`, framed as the engine frames it.
inline std::vector<int16_t> codec_round_trip(int format, const std::vector<int16_t>& pcm,
                                             std::vector<size_t>* sizes = nullptr) {
  const CodecInfo* c = find_codec(format);
  auto enc = c->make_encoder(SpeexSettings{});
  auto dec = c->make_decoder(SpeexSettings{});
  std::vector<int16_t> out;
  const size_t frame = frame_samples(c->rate);
  for (size_t i = 0; i + frame <= pcm.size(); i += frame) {
    uint8_t buf[1500];
    const size_t n = enc->encode(pcm.data() + i, buf, sizeof buf);
    if (sizes) sizes->push_back(n);
    dec->decode(buf, n, out);
  }
  return out;
}

// How much of the near-end speech `near` is in `out` (delayed there by
// `delay` samples), in frames where the near end talks and, with
// `during_echo`, the echo is heard too: the part of the output coherent
// with the near end, in 250 Hz bands of 20 ms half-overlapping frames, as a
// power against the near end's own. Per band and frame, so that the gains
// a suppressor changes from one frame and band to the next count by the
// power they leave, and what is not the near end (echo left over, noise)
// does not count. Also the echo left beside it: the output's power that is
// not the near end against the echo's.
struct Kept {
  double near_db;  // near end in the output against the clean near end
  double echo_db;  // ERLE over the same frames, the near end taken out
};

inline Kept near_kept(const std::vector<float>& echo, const std::vector<int16_t>& near,
                      const std::vector<int16_t>& out, long delay, size_t from, size_t to, int rate,
                      bool during_echo) {
  const size_t n = frame_samples(rate), hop = n / 2;
  const Fft fft(n * 2 > 256 ? 512 : 256);
  const size_t bins = fft.size() / 2, band = size_t(250.0 * fft.size() / rate);
  std::vector<Complex> a(fft.size()), b(fft.size());
  double kept = 0, clean = 0, rest = 0, echo_power = 0;
  for (size_t i = from; i + n <= to && i + delay + n <= out.size(); i += hop) {
    double pe = 0, pn = 0;
    for (size_t k = i; k < i + n; ++k)
      pe += double(echo[k]) * echo[k], pn += double(near[k]) * near[k];
    pe /= n;
    pn /= n;
    if (pn < 300.0 * 300.0 || (during_echo && pe < 100.0 * 100.0)) continue;
    std::fill(a.begin(), a.end(), Complex{});
    std::fill(b.begin(), b.end(), Complex{});
    for (size_t k = 0; k < n; ++k) {
      const float w = float(0.5 - 0.5 * std::cos(2 * M_PI * (k + 0.5) / n));
      a[k] = Complex(w * near[i + k], 0.0f);
      b[k] = Complex(w * out[i + delay + k], 0.0f);
    }
    fft.transform(a.data());
    fft.transform(b.data());
    for (size_t lo = 1; lo + band <= bins + 1; lo += band) {
      double nn = 0, oo = 0;
      std::complex<double> on = 0;
      for (size_t k = lo; k < lo + band && k < bins; ++k) {
        nn += std::norm(a[k]);
        oo += std::norm(b[k]);
        on += std::complex<double>(b[k]) * std::conj(std::complex<double>(a[k]));
      }
      if (nn <= 0) continue;
      const double coherent = std::norm(on) / nn;
      kept += coherent;
      clean += nn;
      rest += oo - coherent;
    }
    echo_power += pe * n;
  }
  // The window's power, to compare the bands' residual with the echo's
  // time-domain power.
  double w2 = 0;
  for (size_t k = 0; k < n; ++k) w2 += std::pow(0.5 - 0.5 * std::cos(2 * M_PI * (k + 0.5) / n), 2);
  const double rest_time = rest / fft.size() / (w2 / n);
  return {clean > 0 ? 10 * std::log10(std::max(kept / clean, 1e-9)) : NAN,
          echo_power > 0 ? 10 * std::log10(echo_power / std::max(rest_time, 1.0)) : NAN};
}

}  // namespace kalvane::media::test
