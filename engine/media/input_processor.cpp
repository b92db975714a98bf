#include "media/input_processor.h"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cstdlib>

#include "media/denoiser.h"
#include "media/echo_canceller.h"
#include "media/levels.h"

namespace kalvane::media {
namespace {

constexpr int kHangoverFrames = 10;  // keep sending 200 ms after speech

struct PreprocessDeleter {
  void operator()(SpeexPreprocessState* s) const { speex_preprocess_state_destroy(s); }
};

}  // namespace

struct InputProcessor::Dsp {
  std::unique_ptr<EchoCanceller> echo;
  std::unique_ptr<Denoiser> denoise;
  std::unique_ptr<SpeexPreprocessState, PreprocessDeleter> pre;
  // The preprocessor only decides about voice, on a copy: its output is a
  // frame late.
  bool pre_on_copy = false;
};

InputProcessor::InputProcessor() : dsp_(std::make_unique<Dsp>()) {}
// Defined here because destroying the unique_ptr needs the complete Dsp.
InputProcessor::~InputProcessor() = default;

void InputProcessor::configure(int filters, float silence_threshold, int rate) {
  threshold_ = silence_threshold;
  const bool vad = silence_threshold > 0;
  const int mask = filters & (filter::kDenoise | filter::kAgc | filter::kEcho);
  aagc_on_ = (filters & filter::kAagc) != 0;
  if (!aagc_on_) aagc_gain_ = 1.0f;
  const int key = mask | (vad ? 0x100 : 0);
  if (key == filters_ && rate == rate_) return;
  filters_ = key;
  rate_ = rate;
  n_ = frame_samples(rate);
  dsp_->pre.reset();
  dsp_->echo.reset();
  dsp_->denoise.reset();
  // The canceller suppresses what echo its filter leaves by itself.
  if (mask & filter::kEcho) dsp_->echo = make_webrtc_canceller(rate);
  // Digital gain control runs in the preprocessor, and noise reduction with
  // it; otherwise noise reduction runs without delay.
  const bool through_pre = (mask & filter::kAgc) != 0;
  if ((mask & filter::kDenoise) && !through_pre) dsp_->denoise = std::make_unique<Denoiser>(rate);
  dsp_->pre_on_copy = vad && !through_pre;
  if (through_pre || vad) {
    dsp_->pre.reset(speex_preprocess_state_init(static_cast<int>(n_), rate));
    spx_int32_t on = (mask & filter::kDenoise) && through_pre ? 1 : 0;
    speex_preprocess_ctl(dsp_->pre.get(), SPEEX_PREPROCESS_SET_DENOISE, &on);
    on = (mask & filter::kAgc) ? 1 : 0;
    speex_preprocess_ctl(dsp_->pre.get(), SPEEX_PREPROCESS_SET_AGC, &on);
    if (on) {
      float level = 8000.0f;
      speex_preprocess_ctl(dsp_->pre.get(), SPEEX_PREPROCESS_SET_AGC_LEVEL, &level);
    }
    if (vad) {
      on = 1;
      speex_preprocess_ctl(dsp_->pre.get(), SPEEX_PREPROCESS_SET_VAD, &on);
    }
  }
}

// An input-gain loop standing in for the sound card's capture volume: raise
// the gain slowly while speech stays quiet, lower it quickly when it clips.
void InputProcessor::analog_agc(const int16_t* pcm, float level_db, bool voice) {
  constexpr float kQuiet = -30.0f, kLoud = -10.0f, kNoise = -65.0f;
  constexpr float kMinGain = 0.25f, kMaxGain = 8.0f;
  if (!voice || level_db <= kNoise) return;  // nothing to judge speech by
  int peak = 0;
  for (size_t i = 0; i < n_; ++i) peak = std::max(peak, std::abs(int{pcm[i]}));
  if (level_db > kLoud || peak >= 32000) {
    if (++loud_frames_ >= 2) {
      aagc_gain_ = std::max(kMinGain, aagc_gain_ * 0.7f);
      loud_frames_ = 0;
    }
    quiet_frames_ = 0;
  } else if (level_db < kQuiet) {
    if (++quiet_frames_ >= 25) {
      aagc_gain_ = std::min(kMaxGain, aagc_gain_ * 1.12f);
      quiet_frames_ = 0;
    }
    loud_frames_ = 0;
  } else {
    loud_frames_ = quiet_frames_ = 0;
  }
}

InputProcessor::Result InputProcessor::process(int16_t* pcm, const int16_t* played,
                                               float input_gain) {
  scale(pcm, n_, input_gain * aagc_gain_);
  if (dsp_->echo) dsp_->echo->process(pcm, played);
  if (dsp_->denoise) dsp_->denoise->process(pcm);
  int vad = 1;
  if (dsp_->pre_on_copy) {
    AnyFrame copy;
    std::copy(pcm, pcm + n_, copy.begin());
    vad = speex_preprocess_run(dsp_->pre.get(), copy.data());
  } else if (dsp_->pre) {
    vad = speex_preprocess_run(dsp_->pre.get(), pcm);
  }
  Result r{level_db(pcm, n_), true};
  bool speech;
  if (threshold_ <= -99.0f)
    speech = true;
  else if (threshold_ > 0)
    speech = vad != 0;
  else
    speech = r.level_db > threshold_;
  bool send = speech;
  if (speech) {
    hangover_ = kHangoverFrames;
  } else if (hangover_ > 0) {
    send = true;
    --hangover_;
  }
  // A threshold of 0 dB mutes outright, without hangover.
  r.voice = threshold_ <= -99.0f || (threshold_ != 0.0f && send);
  if (aagc_on_) analog_agc(pcm, r.level_db, speech);
  return r;
}

}  // namespace kalvane::media
