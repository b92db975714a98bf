#include "media/denoiser.h"

#include <algorithm>
#include <cmath>

namespace kalvane::media {
namespace {

constexpr float kFloor = 0.178f;      // -15 dB: the most a frequency is lowered
constexpr float kPriorWeight = 0.9f;  // decision-directed a priori SNR
constexpr float kSmoothing = 0.7f;    // of the power per frame
constexpr float kBias = 2.0f;         // the minimum lies this far below the mean
constexpr float kMinPower = 1.0f;     // below this a bin counts as silent
constexpr size_t kSmoothBins = 3;     // each side, of 31 Hz
constexpr size_t kFadeMs = 2;         // from the last frame's filter to this one's

}  // namespace

Denoiser::Denoiser(int rate)
    : frame_(frame_samples(rate)),
      window_(rate == kWideRate ? 512 : 256),
      taps_(window_ / 8),
      fft_(window_),
      input_(window_, 0.0f),
      analysis_(window_),
      smoothed_(window_ / 2 + 1, 0.0f),
      window_min_(window_ / 2 + 1, 0.0f),
      past_min_(kMinWindows * (window_ / 2 + 1), 1e30f),
      gain_(window_ / 2 + 1, 1.0f),
      last_snr_(window_ / 2 + 1, 1.0f),
      filter_(taps_, 0.0f),
      last_filter_(taps_, 0.0f),
      spectrum_(window_) {
  // A window flat over most of its span, so that sound starting late in the
  // frame already counts for this frame's gains.
  const size_t taper = window_ / 8;
  float power = 0;
  for (size_t i = 0; i < window_; ++i) {
    float w = 1.0f;
    if (i < taper) w = 0.5f - 0.5f * std::cos(float(M_PI) * i / taper);
    if (i >= window_ - taper) w = 0.5f - 0.5f * std::cos(float(M_PI) * (window_ - 1 - i) / taper);
    analysis_[i] = w;
    power += w * w;
  }
  for (auto& w : analysis_) w /= std::sqrt(power);  // bin powers in sample power
  filter_[0] = last_filter_[0] = 1.0f;
}

void Denoiser::estimate_gains() {
  for (size_t i = 0; i < window_; ++i) spectrum_[i] = input_[i] * analysis_[i];
  fft_.transform(spectrum_.data());
  const size_t bins = window_ / 2 + 1;
  const bool new_window = ++frames_in_window_ == kWindowFrames;
  for (size_t k = 0; k < bins; ++k) {
    const float power = std::norm(spectrum_[k]);
    float& s = smoothed_[k];
    s = started_ ? kSmoothing * s + (1 - kSmoothing) * power : power;
    // Minimum statistics: the noise is the lowest the smoothed power was
    // over the last second or so, which speech pauses and gaps between
    // harmonics reach, corrected for the minimum's bias.
    float& now = window_min_[k];
    now = started_ ? std::min(now, s) : s;
    float lowest = now;
    for (size_t w = 0; w < kMinWindows; ++w) lowest = std::min(lowest, past_min_[w * bins + k]);
    if (new_window) {
      past_min_[next_window_ * bins + k] = now;
      now = s;
    }
    const float n = std::max(kMinPower, kBias * lowest);
    const float snr = power / n;
    const float prior = kPriorWeight * gain_[k] * gain_[k] * last_snr_[k] +
                        (1 - kPriorWeight) * std::max(snr - 1, 0.0f);
    gain_[k] = std::clamp(prior / (1 + prior), kFloor, 1.0f);
    last_snr_[k] = snr;
  }
  if (new_window) {
    frames_in_window_ = 0;
    next_window_ = (next_window_ + 1) % kMinWindows;
  }
  started_ = true;
}

// The minimum-phase filter of the gains, by the real cepstrum.
void Denoiser::design_filter() {
  const size_t bins = window_ / 2 + 1;
  // Gains smoothed across frequency: a filter this short cannot follow
  // finer detail, and a smooth response has a smooth phase.
  for (size_t k = 0; k < bins; ++k) {
    const size_t from = k > kSmoothBins ? k - kSmoothBins : 0;
    const size_t to = std::min(bins - 1, k + kSmoothBins);
    float sum = 0;
    for (size_t j = from; j <= to; ++j) sum += gain_[j];
    spectrum_[k] = std::log(sum / (to - from + 1));
    if (k > 0 && k < window_ / 2) spectrum_[window_ - k] = spectrum_[k];
  }
  fft_.transform(spectrum_.data(), true);  // the cepstrum, real and even
  for (size_t i = 1; i < window_ / 2; ++i) spectrum_[i] *= 2.0f;
  for (size_t i = window_ / 2 + 1; i < window_; ++i) spectrum_[i] = 0.0f;
  fft_.transform(spectrum_.data());
  for (auto& c : spectrum_) c = std::exp(c);
  fft_.transform(spectrum_.data(), true);
  last_filter_.swap(filter_);
  const size_t taper = taps_ / 4;
  for (size_t j = 0; j < taps_; ++j) {
    float w = 1.0f;
    if (j >= taps_ - taper)
      w = 0.5f + 0.5f * std::cos(float(M_PI) * (j - (taps_ - taper) + 1) / (taper + 1));
    filter_[j] = spectrum_[j].real() * w;
  }
}

void Denoiser::process(int16_t* pcm) {
  std::copy(input_.begin() + frame_, input_.end(), input_.begin());
  for (size_t i = 0; i < frame_; ++i) input_[window_ - frame_ + i] = pcm[i];
  estimate_gains();
  design_filter();
  const size_t fade = frame_ * kFadeMs / kFrameMs;
  const float* x = input_.data() + (window_ - frame_);
  for (size_t i = 0; i < frame_; ++i) {
    const float* newest = x + i;  // input_ holds taps_ samples before the frame
    float now = 0, before = 0;
    for (size_t j = 0; j < taps_; ++j) {
      now += filter_[j] * *(newest - j);
      if (i < fade) before += last_filter_[j] * *(newest - j);
    }
    const float y = i < fade ? before + (now - before) * (i + 1) / float(fade + 1) : now;
    pcm[i] = saturate(static_cast<int32_t>(std::lround(y)));
  }
}

}  // namespace kalvane::media
