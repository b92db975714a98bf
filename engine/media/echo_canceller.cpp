#include "media/echo_canceller.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <cmath>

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

class WebrtcCanceller : public EchoCanceller {
 public:
  explicit WebrtcCanceller(int rate) : rate_(rate), chunk_(frame_samples(rate) / 2) { start(); }

  void process(int16_t* mic, const int16_t* played) override {
    const webrtc::StreamConfig mono(rate_, 1);
    float far[kMaxFrameSamples / 2], near[kMaxFrameSamples / 2];
    for (size_t half = 0; half < 2; ++half) {
      const size_t at = half * chunk_;
      for (size_t i = 0; i < chunk_; ++i) {
        far[i] = (played[at + i] + dither()) / 32768.0f;
        near[i] = (mic[at + i] + dither()) / 32768.0f;
      }
      const float* far_in = far;
      float* far_out = far;
      apm_->ProcessReverseStream(&far_in, mono, mono, &far_out);
      apm_->set_stream_delay_ms(0);  // found by the canceller itself
      const float* near_in = near;
      float* near_out = near;
      const bool done = apm_->ProcessStream(&near_in, mono, mono, &near_out) == 0;
      const bool finite =
          std::all_of(near, near + chunk_, [](float v) { return std::isfinite(v); });
      if (!done || !finite) {
        start();  // broken down: this chunk passes as it is, the next starts afresh
        continue;
      }
      for (size_t i = 0; i < chunk_; ++i)
        mic[at + i] = saturate(static_cast<int32_t>(std::lround(near[i] * 32768.0f)));
    }
  }

 private:
  void start() {
    webrtc::Config config;
    // The sound server's delay is not known: the canceller finds it, and
    // the extended filter copes with its changes.
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    apm_.reset(webrtc::AudioProcessing::Create(config));
    const webrtc::StreamConfig mono(rate_, 1);
    webrtc::ProcessingConfig streams = {{mono, mono, mono, mono}};
    apm_->Initialize(streams);
    apm_->echo_cancellation()->enable_drift_compensation(false);
    apm_->echo_cancellation()->set_suppression_level(
        webrtc::EchoCancellation::kModerateSuppression);
    apm_->echo_cancellation()->Enable(true);
  }

  // Half a step of noise on both signals: on digital silence the library's
  // canceller can break down into NaN.
  float dither() {
    seed_ = seed_ * 1664525u + 1013904223u;
    return (static_cast<int32_t>(seed_ >> 16) % 1001 - 500) / 1000.0f;
  }

  int rate_;
  size_t chunk_;  // the library works in 10 ms
  uint32_t seed_ = 1;
  std::unique_ptr<webrtc::AudioProcessing> apm_;
};

}  // namespace

std::unique_ptr<EchoCanceller> make_speex_canceller(int rate, int tail_ms) {
  return std::make_unique<SpeexCanceller>(rate, tail_ms);
}

std::unique_ptr<EchoCanceller> make_webrtc_canceller(int rate) {
  return std::make_unique<WebrtcCanceller>(rate);
}

}  // namespace kalvane::media
