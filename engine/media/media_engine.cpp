// Minimal media side: keeps settings and sound ids, plays nothing. Replaced by
// the real media pipeline.
#include "media_engine.h"

#include <atomic>
#include <mutex>

#include "iaxc.h"

namespace kalvane::media {

struct MediaEngine::Impl {
  Hooks hooks;
  mutable std::mutex lock;
  int filters = IAXC_FILTER_AAGC | IAXC_FILTER_CN | IAXC_FILTER_DENOISE;
  float input_level = 1.0f, output_level = 1.0f;
  std::atomic<int> next_sound_id{1};
  iaxc_audio_device null_device{"null", IAXC_AD_INPUT | IAXC_AD_OUTPUT |
                                            IAXC_AD_RING | IAXC_AD_INPUT_DEFAULT |
                                            IAXC_AD_OUTPUT_DEFAULT |
                                            IAXC_AD_RING_DEFAULT,
                                0};
};

MediaEngine::MediaEngine(Hooks hooks) : impl_(std::make_unique<Impl>()) {
  impl_->hooks = std::move(hooks);
}
MediaEngine::~MediaEngine() = default;
int MediaEngine::open(int) { return 0; }
void MediaEngine::close() {}
int MediaEngine::supported_formats() {
  return IAXC_FORMAT_ULAW | IAXC_FORMAT_ALAW | IAXC_FORMAT_GSM;
}
void MediaEngine::call_begin(int, int) {}
void MediaEngine::call_end(int) {}
void MediaEngine::select(int) {}
void MediaEngine::quelch(int, bool) {}
void MediaEngine::receive(int, int, uint32_t, const uint8_t*, size_t) {}
void MediaEngine::receive_cng(int, uint32_t, int) {}
ReceiveStats MediaEngine::stats(int) const { return {}; }
void MediaEngine::set_filters(int mask) {
  std::lock_guard<std::mutex> g(impl_->lock);
  impl_->filters = mask;
}
int MediaEngine::filters() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->filters;
}
void MediaEngine::set_silence_threshold(float) {}
void MediaEngine::set_audio_output(int) {}
void MediaEngine::set_input_level(float level) { impl_->input_level = level; }
float MediaEngine::input_level() const { return impl_->input_level; }
void MediaEngine::set_output_level(float level) { impl_->output_level = level; }
float MediaEngine::output_level() const { return impl_->output_level; }
void MediaEngine::set_speex_settings(int, float, int, int, int, int) {}
int MediaEngine::play_sound(const iaxc_sound*, int) {
  return impl_->next_sound_id++;
}
int MediaEngine::stop_sound(int) { return 0; }
int MediaEngine::devices_get(iaxc_audio_device** devs, int* count, int* input,
                             int* output, int* ring) {
  *devs = &impl_->null_device;
  *count = 1;
  *input = *output = *ring = 0;
  return 0;
}
int MediaEngine::devices_set(int, int, int) { return 0; }

}  // namespace kalvane::media
