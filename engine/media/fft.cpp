/*
 * Computes a radix-2 FFT in place from two tables the constructor fills, so transform() allocates
 * nothing and leaves the object unchanged.
 */
#include "media/fft.h"

#include <cmath>
#include <utility>

namespace kalvane::media {

Fft::Fft(size_t size) : n_(size), twiddles_(size / 2), reversed_(size) {
  for (size_t i = 0; i < n_ / 2; ++i)
    twiddles_[i] = std::polar(1.0f, static_cast<float>(-2.0 * M_PI * i / n_));
  size_t bits = 0;
  while ((size_t{1} << bits) < n_) ++bits;
  for (size_t i = 0; i < n_; ++i) {
    size_t r = 0;
    // Mirrors the low bits of i: for size 8, index 1 (001) maps to 4 (100).
    for (size_t b = 0; b < bits; ++b)
      if (i & (size_t{1} << b)) r |= size_t{1} << (bits - 1 - b);
    reversed_[i] = r;
  }
}

void Fft::transform(Complex* x, bool inverse) const {
  // Swaps each pair once; without the test the second visit would undo the first.
  for (size_t i = 0; i < n_; ++i)
    if (i < reversed_[i]) std::swap(x[i], x[reversed_[i]]);
  for (size_t len = 2; len <= n_; len <<= 1) {
    const size_t step = n_ / len;
    for (size_t start = 0; start < n_; start += len) {
      for (size_t k = 0; k < len / 2; ++k) {
        // Shorter stages stride through the same table: for size 8 and len 4, step is 2.
        Complex w = twiddles_[k * step];
        if (inverse) w = std::conj(w);
        const Complex a = x[start + k], b = x[start + k + len / 2] * w;
        x[start + k] = a + b;
        x[start + k + len / 2] = a - b;
      }
    }
  }
  if (inverse) {
    const float scale = 1.0f / n_;
    for (size_t i = 0; i < n_; ++i) x[i] *= scale;
  }
}

}  // namespace kalvane::media
