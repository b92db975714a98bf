#include "media/echo_canceller.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace kalvane::media {
namespace {

class SpeexCanceller : public EchoCanceller {
 public:
  SpeexCanceller(int rate, int tail_ms) : n_(frame_samples(rate)) {
    echo_ = speex_echo_state_init(static_cast<int>(n_), rate * tail_ms / 1000);
    spx_int32_t r = rate;
    speex_echo_ctl(echo_, SPEEX_ECHO_SET_SAMPLING_RATE, &r);
    pre_ = speex_preprocess_state_init(static_cast<int>(n_), rate);
    spx_int32_t off = 0;
    speex_preprocess_ctl(pre_, SPEEX_PREPROCESS_SET_DENOISE, &off);
    speex_preprocess_ctl(pre_, SPEEX_PREPROCESS_SET_ECHO_STATE, echo_);
  }
  ~SpeexCanceller() override {
    speex_preprocess_state_destroy(pre_);
    speex_echo_state_destroy(echo_);
  }
  SpeexCanceller(const SpeexCanceller&) = delete;
  SpeexCanceller& operator=(const SpeexCanceller&) = delete;

  void process(int16_t* mic, const int16_t* played) override {
    AnyFrame clean;
    speex_echo_cancellation(echo_, mic, played, clean.data());
    speex_preprocess_run(pre_, clean.data());
    std::copy(clean.begin(), clean.begin() + n_, mic);
  }

 private:
  size_t n_;
  SpeexEchoState* echo_;
  SpeexPreprocessState* pre_;
};

// The bulk delay of the echo path, from the energy envelopes of what played
// and what the microphone heard in 10 ms steps: the lag where they correlate
// best. The library's own delay search reaches only 60 of its blocks (240 ms
// at 16 kHz, where a block is 4 ms), short of what a sound server and a room
// may take together; the reference delayed by this much leaves it a short
// remainder to find.
class EchoDelayFinder {
 public:
  static constexpr int kStepMs = 10;
  static constexpr size_t kMaxLag = 60;  // steps: 600 ms
  static constexpr size_t kWindow = 100;
  static constexpr size_t kEvery = 10;

  // One step's envelopes; true when the estimate has just changed.
  bool add(const float* far, const float* mic, size_t n) {
    // The rise and fall of the envelopes, not their level: reverberation
    // smears levels over the room's decay, onsets stay sharp.
    const float f = envelope(far, n), m = envelope(mic, n);
    far_.push_back(f - last_far_);
    mic_.push_back(m - last_mic_);
    last_far_ = f;
    last_mic_ = m;
    if (far_.size() > kWindow + kMaxLag) {
      far_.erase(far_.begin());
      mic_.erase(mic_.begin());
    }
    if (++steps_ % kEvery != 0) return false;
    return estimate();
  }
  // The delay found in steps; -1 before any.
  int lag() const { return lag_; }

 private:
  static constexpr size_t kLeast = 50;  // steps correlated at the least: 0.5 s

  static float envelope(const float* x, size_t n) {
    double s = 0;
    for (size_t i = 0; i < n; ++i) s += double(x[i]) * x[i];
    return float(std::sqrt(s / n));
  }

  // far_[t] and mic_[t] are of the same step; mic_[t] against far_[t - lag]
  // over the last kWindow steps that have both.
  bool estimate() {
    const size_t size = mic_.size();
    double best = 0, at_lag = 0;
    int best_lag = -1;
    for (size_t lag = 0; lag <= kMaxLag; ++lag) {
      const size_t from = std::max(lag, size > kWindow ? size - kWindow : 0);
      if (from + kLeast > size) break;
      const size_t count = size - from;
      const double mic_mean = mean(mic_.data() + from, count);
      const double far_mean = mean(far_.data() + from - lag, count);
      double cross = 0, far_var = 0, mic_var = 0;
      for (size_t t = from; t < size; ++t) {
        const double f = far_[t - lag] - far_mean, m = mic_[t] - mic_mean;
        cross += f * m;
        far_var += f * f;
        mic_var += m * m;
      }
      if (far_var < kQuietVar || mic_var < kQuietVar) continue;  // nothing played or heard
      const double c = cross / std::sqrt(far_var * mic_var);
      if (int(lag) == lag_) at_lag = c;
      if (c > best) best = c, best_lag = int(lag);
    }
    // Weak likeness (near-end talk, no echo at all) keeps what was found,
    // and so does a lag found only once or hardly better than the present
    // one (speech repeats itself, and its rhythm shows up at other lags).
    const bool again = std::abs(best_lag - candidate_) <= 1;
    candidate_ = best_lag;
    if (best < kLikeness || best_lag == lag_ || !again || best < at_lag + kBetter) return false;
    lag_ = best_lag;
    return true;
  }

  static double mean(const float* x, size_t n) {
    double s = 0;
    for (size_t i = 0; i < n; ++i) s += x[i];
    return s / n;
  }

  static constexpr double kLikeness = 0.3, kBetter = 0.1;
  static constexpr double kQuietVar = 1e-9;  // an envelope flat to -90 dBFS
  std::vector<float> far_, mic_;
  float last_far_ = 0, last_mic_ = 0;
  size_t steps_ = 0;
  int lag_ = -1, candidate_ = -1;
};

class WebrtcCanceller : public EchoCanceller {
 public:
  WebrtcCanceller(int rate, const WebrtcOptions& options)
      : rate_(rate),
        chunk_(frame_samples(rate) / 2),
        options_(options),
        history_(size_t(rate) * EchoDelayFinder::kStepMs * EchoDelayFinder::kMaxLag / 1000 + chunk_,
                 0.0f) {
    start();
  }

  void process(int16_t* mic, const int16_t* played) override {
    float far[kMaxFrameSamples / 2], near[kMaxFrameSamples / 2], eased[kMaxFrameSamples / 2];
    for (size_t half = 0; half < 2; ++half) {
      const size_t at = half * chunk_;
      for (size_t i = 0; i < chunk_; ++i) {
        far[i] = (played[at + i] + dither()) / 32768.0f;
        near[i] = (mic[at + i] + dither()) / 32768.0f;
      }
      if (options_.align) {
        if (finder_.add(far, near, chunk_)) realign();
        delay_reference(far);
      }
      const double near_level = power(near, chunk_);
      std::copy(near, near + chunk_, eased);
      bool ok = run(*apm_, far, near);
      if (low_) ok = run(*low_, far, eased) && ok;
      if (!ok) {
        start();  // broken down: this chunk passes as it is, the next starts afresh
        continue;
      }
      if (low_) take_eased_in_double_talk(near_level, near, eased);
      for (size_t i = 0; i < chunk_; ++i)
        mic[at + i] = saturate(static_cast<int32_t>(std::lround(near[i] * 32768.0f)));
    }
  }

 private:
  using Apm = webrtc::AudioProcessing;

  // One 10 ms chunk through one canceller; false when it broke down.
  bool run(Apm& apm, const float* far, float* near) {
    const webrtc::StreamConfig mono(rate_, 1);
    const float* far_in = far;
    float far_out[kMaxFrameSamples / 2];
    float* far_out_p = far_out;
    apm.ProcessReverseStream(&far_in, mono, mono, &far_out_p);
    apm.set_stream_delay_ms(0);  // the remainder is found by the canceller itself
    const float* near_in = near;
    const bool done = apm.ProcessStream(&near_in, mono, mono, &near) == 0;
    return done && std::all_of(near, near + chunk_, [](float v) { return std::isfinite(v); });
  }

  static double power(const float* x, size_t n) {
    double s = 0;
    for (size_t i = 0; i < n; ++i) s += double(x[i]) * x[i];
    return s / double(n);
  }

  // The near end talks when the output keeps much of what the microphone
  // heard: converged, the canceller takes 20 dB and more of echo alone.
  // Not judged while it converges (after a start or a move of the
  // reference), when what it leaves is echo. While the near end talks the
  // output is the twin's, which suppresses less; a switch fades over a
  // chunk. The library's own suppression level, changed during a call,
  // takes effect only seconds later, hence the twin.
  void take_eased_in_double_talk(double in_level, float* out, const float* eased) {
    constexpr double kKept = 0.1;      // -10 dB
    constexpr double kAudible = 1e-5;  // -50 dBFS
    constexpr int kHoldChunks = 20;    // 200 ms after the near end was last heard
    const double out_level = power(out, chunk_);
    if (settle_ > 0)
      --settle_;
    else if (out_level > kAudible && out_level > kKept * in_level)
      talk_hold_ = kHoldChunks;
    else if (talk_hold_ > 0)
      --talk_hold_;
    const float to = settle_ == 0 && talk_hold_ > 0 ? 1.0f : 0.0f;
    for (size_t i = 0; i < chunk_; ++i) {
      const float w = mix_ + (to - mix_) * float(i + 1) / float(chunk_);
      out[i] = (1.0f - w) * out[i] + w * eased[i];
    }
    mix_ = to;
  }

  static std::unique_ptr<Apm> make_apm(int rate, Suppression suppression) {
    webrtc::Config config;
    // The sound server's delay is not known: the canceller finds it, and
    // the extended filter copes with its changes.
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    std::unique_ptr<Apm> apm(Apm::Create(config));
    const webrtc::StreamConfig mono(rate, 1);
    webrtc::ProcessingConfig streams = {{mono, mono, mono, mono}};
    apm->Initialize(streams);
    apm->echo_cancellation()->enable_drift_compensation(false);
    using Level = webrtc::EchoCancellation::SuppressionLevel;
    apm->echo_cancellation()->set_suppression_level(
        suppression == Suppression::low    ? Level::kLowSuppression
        : suppression == Suppression::high ? Level::kHighSuppression
                                           : Level::kModerateSuppression);
    apm->echo_cancellation()->Enable(true);
    return apm;
  }

  void start() {
    apm_ = make_apm(rate_, options_.suppression);
    if (options_.ease_in_double_talk && options_.suppression != Suppression::low)
      low_ = make_apm(rate_, Suppression::low);
    settle_ = kSettleChunks;
    talk_hold_ = 0;
  }

  // The reference is held back by the delay found, less a margin that keeps
  // the remainder positive when the estimate runs a step or two long. It
  // moves only when the remainder leaves what the canceller's own search
  // handles well (a step of jitter in the estimate is not a move). A move
  // starts the canceller afresh: one adapted to the old path and reference
  // first diverges (louder than its input for a fifth of a second) and then
  // takes over a second to find its way; a fresh one converges in half that,
  // and keeps more of the near end in double talk afterwards.
  void realign() {
    constexpr int kMarginMs = 40, kNearestMs = 10, kFurthestMs = 60;
    const int found_ms = finder_.lag() * EchoDelayFinder::kStepMs;
    const int remainder_ms = found_ms - int(held_ * 1000 / size_t(rate_));
    if (remainder_ms >= kNearestMs && remainder_ms <= kFurthestMs) return;
    held_ = size_t(rate_) * size_t(std::max(0, found_ms - kMarginMs)) / 1000;
    start();
  }

  void delay_reference(float* far) {
    std::copy(history_.begin() + chunk_, history_.end(), history_.begin());
    std::copy(far, far + chunk_, history_.end() - chunk_);
    std::copy(history_.end() - chunk_ - held_, history_.end() - held_, far);
  }

  // Half a step of noise on both signals: on digital silence the library's
  // canceller can break down into NaN.
  float dither() {
    seed_ = seed_ * 1664525u + 1013904223u;
    return (static_cast<int32_t>(seed_ >> 16) % 1001 - 500) / 1000.0f;
  }

  int rate_;
  size_t chunk_;  // the library works in 10 ms
  WebrtcOptions options_;
  uint32_t seed_ = 1;
  std::unique_ptr<Apm> apm_;
  std::unique_ptr<Apm> low_;  // the twin at low suppression, for double talk
  EchoDelayFinder finder_;
  std::vector<float> history_;               // the reference of the last 600 ms
  size_t held_ = 0;                          // samples the reference is held back
  static constexpr int kSettleChunks = 100;  // 1 s
  int settle_ = 0;                           // chunks before double talk is judged
  int talk_hold_ = 0;                        // chunks the near end counts as talking
  float mix_ = 0;                            // of the twin's output, at the end of the last chunk
};

}  // namespace

std::unique_ptr<EchoCanceller> make_speex_canceller(int rate, int tail_ms) {
  return std::make_unique<SpeexCanceller>(rate, tail_ms);
}

std::unique_ptr<EchoCanceller> make_webrtc_canceller(int rate, const WebrtcOptions& options) {
  return std::make_unique<WebrtcCanceller>(rate, options);
}

}  // namespace kalvane::media
