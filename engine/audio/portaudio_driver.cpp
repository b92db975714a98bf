// Sound cards through PortAudio. The card's callback only moves frames
// through queues; the pipeline runs on a media thread woken by each captured
// frame, so reopening a stream never waits for the pipeline and the pipeline
// never runs inside the card's real-time callback. A card that cannot run at
// 8 kHz runs at a rate of its own, converted in the callback.
#include <portaudio.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "audio/audio_driver.h"
#include "audio/frame_queue.h"
#include "audio/rate_converter.h"
#include "iaxc.h"

namespace kalvane::audio {
namespace {

using media::kFrameSamples;
using media::kSampleRate;

constexpr int kOutputQueueTarget = 2;  // frames kept ahead of the card
constexpr long kStallMs = 200;         // no frame for this long: the card has stopped

struct StreamCloser {
  void operator()(PaStream* s) const {
    Pa_StopStream(s);
    Pa_CloseStream(s);
  }
};
using Stream = std::unique_ptr<PaStream, StreamCloser>;

class PortAudioDriver : public AudioDriver {
 public:
  PortAudioDriver() { sem_init(&captured_, 0, 0); }
  ~PortAudioDriver() override {
    stop();
    sem_destroy(&captured_);
    if (initialised_) Pa_Terminate();
  }

  bool init(std::string* error) {
    // A desktop without a JACK server must not wait for one to be started.
    setenv("JACK_NO_START_SERVER", "1", 0);
    if (Pa_Initialize() != paNoError) {
      *error = "The sound system could not be started";
      return false;
    }
    initialised_ = true;
    const int n = Pa_GetDeviceCount();
    const PaDeviceIndex def_in = Pa_GetDefaultInputDevice();
    const PaDeviceIndex def_out = Pa_GetDefaultOutputDevice();
    for (int i = 0; i < n; ++i) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
      if (!info) continue;
      long caps = 0;
      if (info->maxInputChannels > 0) caps |= IAXC_AD_INPUT;
      if (info->maxOutputChannels > 0) caps |= IAXC_AD_OUTPUT | IAXC_AD_RING;
      if (!caps) continue;
      if (i == def_in) caps |= IAXC_AD_INPUT_DEFAULT;
      if (i == def_out) caps |= IAXC_AD_OUTPUT_DEFAULT | IAXC_AD_RING_DEFAULT;
      devices_.push_back({info->name, caps});
      pa_index_.push_back(i);
    }
    if (devices_.empty()) {
      *error = "No sound device found";
      return false;
    }
    input_ = position(def_in, IAXC_AD_INPUT);
    output_ = position(def_out, IAXC_AD_OUTPUT);
    ring_ = output_;
    return true;
  }

  const char* name() const override { return "portaudio"; }
  std::vector<Device> devices() const override { return devices_; }
  void selected(int* input, int* output, int* ring) const override {
    std::lock_guard<std::mutex> g(lock_);
    *input = input_;
    *output = output_;
    *ring = ring_;
  }

  bool start(FrameSink* sink, std::string* error) override {
    stop();
    sink_ = sink;
    running_ = true;
    thread_ = std::thread([this] { run(); });
    std::lock_guard<std::mutex> g(lock_);
    return open_streams(input_, output_, ring_, error);
  }

  void stop() override {
    {
      std::lock_guard<std::mutex> g(lock_);
      main_.reset();
      ring_stream_.reset();
    }
    running_ = false;
    sem_post(&captured_);
    if (thread_.joinable()) thread_.join();
  }

  bool select(int input, int output, int ring, std::string* error) override {
    auto can = [&](int id, long cap) {
      return id >= 0 && static_cast<size_t>(id) < devices_.size() &&
             (devices_[id].capabilities & cap);
    };
    if (!can(input, IAXC_AD_INPUT) || !can(output, IAXC_AD_OUTPUT) || !can(ring, IAXC_AD_RING)) {
      *error = "No such audio device";
      return false;
    }
    std::lock_guard<std::mutex> g(lock_);
    if (!running_) {
      input_ = input, output_ = output, ring_ = ring;
      return true;
    }
    if (open_streams(input, output, ring, error)) return true;
    std::string ignored;
    open_streams(input_, output_, ring_, &ignored);
    return false;
  }

 private:
  int position(PaDeviceIndex pa, long cap) const {
    for (size_t i = 0; i < devices_.size(); ++i)
      if (pa_index_[i] == pa && (devices_[i].capabilities & cap)) return static_cast<int>(i);
    for (size_t i = 0; i < devices_.size(); ++i)
      if (devices_[i].capabilities & cap) return static_cast<int>(i);
    return -1;
  }

  static PaStreamParameters params(PaDeviceIndex dev, bool input) {
    PaStreamParameters p{};
    p.device = dev;
    p.channelCount = 1;
    p.sampleFormat = paInt16;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(dev);
    p.suggestedLatency = input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
    return p;
  }

  // 8 kHz when the devices can, else a rate of theirs to convert from.
  // KALVANE_AUDIO_RATE asks for a rate first (to try the conversion).
  static int pick_rate(const PaStreamParameters* in, const PaStreamParameters* out) {
    const double own = Pa_GetDeviceInfo(out->device)->defaultSampleRate;
    const char* forced = std::getenv("KALVANE_AUDIO_RATE");
    const double first = forced ? std::atof(forced) : double(kSampleRate);
    for (double rate : {first, double(kSampleRate), own, 48000.0, 44100.0, 16000.0})
      if (Pa_IsFormatSupported(in, out, rate) == paFormatIsSupported) return int(rate);
    return 0;
  }
  static std::unique_ptr<RateConverter> converter(int rate) {
    return rate == kSampleRate ? nullptr : std::make_unique<RateConverter>(rate);
  }
  static unsigned long period(int rate) { return static_cast<unsigned long>(rate / 50); }

  // With lock_ held. Replaces the running streams by ones on the new devices.
  bool open_streams(int input, int output, int ring, std::string* error) {
    main_.reset();
    ring_stream_.reset();
    separate_ring_ = false;
    PaStreamParameters out = params(pa_index_[output], false);
    PaStreamParameters in{};
    const bool has_input = input >= 0;
    if (has_input) in = params(pa_index_[input], true);
    const int rate = pick_rate(has_input ? &in : nullptr, &out);
    if (!rate) {
      *error = "The sound device supports no usable sample rate";
      return false;
    }
    main_conv_ = converter(rate);
    PaStream* s = nullptr;
    PaError e = Pa_OpenStream(&s, has_input ? &in : nullptr, &out, rate, period(rate), paClipOff,
                              &PortAudioDriver::main_callback, this);
    if (e != paNoError) {
      *error = std::string("Cannot open the sound device: ") + Pa_GetErrorText(e);
      return false;
    }
    Stream main(s);
    has_input_ = has_input;
    if (Pa_StartStream(s) != paNoError) {
      *error = "Cannot start the sound device";
      return false;
    }
    Stream ring_stream;
    if (ring != output) {
      PaStreamParameters r = params(pa_index_[ring], false);
      PaStream* rs = nullptr;
      const int ring_rate = pick_rate(nullptr, &r);
      ring_conv_ = converter(ring_rate);
      if (ring_rate && Pa_OpenStream(&rs, nullptr, &r, ring_rate, period(ring_rate), paClipOff,
                                     &PortAudioDriver::ring_callback, this) == paNoError) {
        ring_stream.reset(rs);
        separate_ring_ = Pa_StartStream(rs) == paNoError;
      }
    }
    main_ = std::move(main);
    ring_stream_ = std::move(ring_stream);
    input_ = input, output_ = output, ring_ = ring;
    return true;
  }

  static int main_callback(const void* in, void* out, unsigned long frames,
                           const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* self) {
    auto* d = static_cast<PortAudioDriver*>(self);
    auto* pcm_out = static_cast<int16_t*>(out);
    static const media::Frame kSilence{};
    auto capture = [d](const int16_t* frame) {
      d->captured_q_.push(frame);
      sem_post(&d->captured_);
    };
    auto pop = [d](int16_t* frame) {
      if (!d->play_q_.pop(frame)) std::fill(frame, frame + kFrameSamples, 0);
    };
    if (RateConverter* c = d->main_conv_.get()) {
      if (in)
        c->capture(static_cast<const int16_t*>(in), frames, capture);
      else
        capture(kSilence.data());
      c->playback(pcm_out, frames, pop);
    } else if (frames == kFrameSamples) {
      capture(in ? static_cast<const int16_t*>(in) : kSilence.data());
      pop(pcm_out);
    } else {
      std::fill(pcm_out, pcm_out + frames, 0);
    }
    return paContinue;
  }

  static int ring_callback(const void*, void* out, unsigned long frames,
                           const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* self) {
    auto* d = static_cast<PortAudioDriver*>(self);
    auto* pcm_out = static_cast<int16_t*>(out);
    auto pop = [d](int16_t* frame) {
      if (!d->ring_q_.pop(frame)) std::fill(frame, frame + kFrameSamples, 0);
    };
    if (RateConverter* c = d->ring_conv_.get())
      c->playback(pcm_out, frames, pop);
    else if (frames == kFrameSamples)
      pop(pcm_out);
    else
      std::fill(pcm_out, pcm_out + frames, 0);
    return paContinue;
  }

  void run() {
    media::Frame in{}, out{}, ring{};
    bool stalled = false;
    while (running_) {
      // Once the card has stopped, the media goes on at its own pace, so
      // that sounds end and levels keep coming; the card's first frame back
      // takes over again.
      const long wait_ms = stalled ? media::kFrameMs : kStallMs;
      timespec deadline{};
      clock_gettime(CLOCK_REALTIME, &deadline);
      deadline.tv_nsec += wait_ms * 1000 * 1000;
      if (deadline.tv_nsec >= 1000000000) deadline.tv_sec++, deadline.tv_nsec -= 1000000000;
      const bool woken = sem_timedwait(&captured_, &deadline) == 0;
      if (!running_) break;
      const bool got = woken && captured_q_.pop(in.data());
      if (!got) in.fill(0);
      if (!got && !stalled) {
        stalled = true;
        sink_->notice("The sound device has stopped; audio continues without it");
      } else if (got && stalled) {
        stalled = false;
        sink_->notice("The sound device works again");
      }
      out.fill(0);
      ring.fill(0);
      const bool separate = separate_ring_;
      sink_->process(in.data(), out.data(), separate ? ring.data() : nullptr, kSampleRate);
      if (play_q_.size() <= kOutputQueueTarget) play_q_.push(out.data());
      if (separate && ring_q_.size() <= kOutputQueueTarget) ring_q_.push(ring.data());
    }
  }

  bool initialised_ = false;
  std::vector<Device> devices_;
  std::vector<PaDeviceIndex> pa_index_;
  mutable std::mutex lock_;
  int input_ = -1, output_ = -1, ring_ = -1;
  Stream main_, ring_stream_;
  std::unique_ptr<RateConverter> main_conv_, ring_conv_;  // null at 8 kHz
  std::atomic<bool> separate_ring_{false};
  std::atomic<bool> has_input_{false};
  FrameQueue<8> captured_q_, play_q_, ring_q_;
  sem_t captured_;
  FrameSink* sink_ = nullptr;
  std::thread thread_;
  std::atomic<bool> running_{false};
};

}  // namespace

std::unique_ptr<AudioDriver> make_portaudio_driver(std::string* error) {
  auto d = std::make_unique<PortAudioDriver>();
  if (!d->init(error)) return nullptr;
  return d;
}

}  // namespace kalvane::audio
