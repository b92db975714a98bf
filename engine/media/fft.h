// A small in-place radix-2 FFT for the filters' spectra (sizes 256 and 512).
#pragma once

#include <complex>
#include <vector>

namespace kalvane::media {

using Complex = std::complex<float>;

class Fft {
 public:
  explicit Fft(size_t size);  // a power of two
  size_t size() const { return n_; }
  // Forward transform of `x`, in place; `inverse` divides by the size.
  void transform(Complex* x, bool inverse = false) const;

 private:
  size_t n_;
  std::vector<Complex> twiddles_;
  std::vector<size_t> reversed_;
};

}  // namespace kalvane::media
