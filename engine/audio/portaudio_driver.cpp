// Sound cards through PortAudio. The card's callbacks only move frames
// through queues; the pipeline runs on a media thread woken by each captured
// frame, so reopening a stream never waits for the pipeline and the pipeline
// never runs inside the card's real-time callback. The streams run at the
// rate the media engine asks for (8 or 16 kHz), reopened on the media thread
// when it changes; a card that cannot run at that rate runs at one of its
// own, converted in the callback.
//
// Microphone and speaker are always two half-duplex streams. A full-duplex
// stream serves both from one thread in lockstep: when the microphone's
// clock stalls or runs slower than the speaker's (two devices, a starved
// source), PortAudio's ALSA loop polls the ready side again and again at
// 100 % of a core, and with a faster microphone the backlog grows in the
// server for as long as the call lasts. Apart, each stream keeps its own
// pace and the queues between them drop what does not fit.
#include <portaudio.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "audio/audio_driver.h"
#include "audio/card_queues.h"
#include "audio/rate_converter.h"

namespace kalvane::audio {
namespace {

using sound::frame_samples;
using sound::kSampleRate;

constexpr long kStallMs = 200;  // no frame for this long: the card has stopped
// A microphone that has sent nothing this long after it opened while the
// speaker plays (a source whose own sink is idle) is closed: PortAudio's
// ALSA loop would poll it again and again at a third of a core. The speaker
// then paces the media, and the microphone is tried again now and then.
constexpr auto kStarvedAfter = std::chrono::seconds(1);
constexpr auto kStarvedRetry = std::chrono::seconds(10);

// Stopping comes before closing, and once Pa_StopStream returns the callback no longer runs.
// open_streams() and stop() rely on this: after a reset() of the stream nothing still uses its
// converter or posts the semaphore.
struct StreamCloser {
  void operator()(PaStream* s) const {
    Pa_StopStream(s);
    Pa_CloseStream(s);
  }
};
using Stream = std::unique_ptr<PaStream, StreamCloser>;

class PortAudioDriver : public AudioDriver {
 public:
  PortAudioDriver() = default;
  ~PortAudioDriver() override {
    stop();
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
      if (info->maxInputChannels > 0) caps |= sound::device_caps::kInput;
      if (info->maxOutputChannels > 0)
        caps |= sound::device_caps::kOutput | sound::device_caps::kRing;
      if (!caps) continue;
      if (i == def_in) caps |= sound::device_caps::kInputDefault;
      if (i == def_out)
        caps |= sound::device_caps::kOutputDefault | sound::device_caps::kRingDefault;
      devices_.push_back({info->name, caps});
      pa_index_.push_back(i);
    }
    if (devices_.empty()) {
      *error = "No sound device found";
      return false;
    }
    input_ = position(def_in, sound::device_caps::kInput);
    output_ = position(def_out, sound::device_caps::kOutput);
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
    queues_.reset();  // nothing left over from the last run
    sink_ = sink;
    running_ = true;
    thread_ = std::thread([this] { run(); });
    std::lock_guard<std::mutex> g(lock_);
    return open_streams(input_, output_, ring_, error);
  }

  void request_rate(int rate) override {
    if (rate == kSampleRate || rate == sound::kWideRate) wanted_rate_ = rate;
  }

  void stop() override {
    {
      std::lock_guard<std::mutex> g(lock_);
      close_streams();
    }
    running_ = false;
    queues_.wake();
    if (thread_.joinable()) thread_.join();
  }

  bool select(int input, int output, int ring, std::string* error) override {
    auto can = [&](int id, long cap) {
      return id >= 0 && static_cast<size_t>(id) < devices_.size() &&
             (devices_[id].capabilities & cap);
    };
    if (!can(input, sound::device_caps::kInput) || !can(output, sound::device_caps::kOutput) ||
        !can(ring, sound::device_caps::kRing)) {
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
  // Prefers the given PortAudio device, then the first one with the capability, else -1. With no
  // system default PortAudio gives a negative index, which matches no entry, so the second loop
  // decides.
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

  // The media rate when the devices can, else a rate of theirs to convert
  // from. KALVANE_AUDIO_RATE asks for a rate first (to try the conversion).
  int pick_rate(const PaStreamParameters* in, const PaStreamParameters* out) const {
    const double own = Pa_GetDeviceInfo((out ? out : in)->device)->defaultSampleRate;
    const char* forced = std::getenv("KALVANE_AUDIO_RATE");
    const double media = media_rate_;
    const double first = forced ? std::atof(forced) : media;
    for (double rate : {first, media, own, 48000.0, 44100.0, 16000.0, 8000.0})
      if (Pa_IsFormatSupported(in, out, rate) == paFormatIsSupported) return int(rate);
    return 0;
  }
  std::unique_ptr<RateConverter> converter(int rate) const {
    return rate == media_rate_ ? nullptr : std::make_unique<RateConverter>(rate, media_rate_);
  }

  // On the media thread, between frames: the streams again at the rate
  // asked for, the old rate's frames dropped. Back to the old rate when the
  // devices will not open at the new one.
  void follow_rate() {
    const int wanted = wanted_rate_;
    if (wanted == media_rate_) return;
    std::lock_guard<std::mutex> g(lock_);
    if (!output_stream_) return;  // stopped, or no device: nothing to reopen
    const int old = media_rate_;
    close_streams();
    switch_queues(wanted);
    std::string error;
    if (open_streams(input_, output_, ring_, &error)) return;
    close_streams();
    switch_queues(old);
    wanted_rate_ = old;
    std::string ignored;
    open_streams(input_, output_, ring_, &ignored);
    sink_->notice(error + "; wideband audio is converted from the old rate");
  }
  // With no stream running.
  void switch_queues(int rate) {
    media_rate_ = rate;
    queues_.reset();
    queues_.set_frame(frame_samples(rate));
  }
  static unsigned long period(int rate) { return static_cast<unsigned long>(rate / 50); }

  void close_streams() {
    input_stream_.reset();
    output_stream_.reset();
    ring_stream_.reset();
    separate_ring_ = false;
    output_clocks_ = false;
  }

  // One half-duplex stream, started; null with `error` set when it cannot
  // run. `conv` gets the converter for the rate it runs at.
  Stream open_one(PaDeviceIndex dev, bool input, PaStreamCallback* callback,
                  std::unique_ptr<RateConverter>* conv, std::string* error) {
    PaStreamParameters p = params(dev, input);
    const int rate = input ? pick_rate(&p, nullptr) : pick_rate(nullptr, &p);
    if (!rate) {
      *error = "The sound device supports no usable sample rate";
      return nullptr;
    }
    *conv = converter(rate);
    PaStream* s = nullptr;
    const PaError e = Pa_OpenStream(&s, input ? &p : nullptr, input ? nullptr : &p, rate,
                                    period(rate), paClipOff, callback, this);
    if (e != paNoError) {
      *error = std::string("Cannot open the sound device: ") + Pa_GetErrorText(e);
      return nullptr;
    }
    Stream stream(s);
    if (Pa_StartStream(s) != paNoError) {
      *error = "Cannot start the sound device";
      return nullptr;
    }
    return stream;
  }

  // With lock_ held. Replaces the running streams by ones on the new devices.
  bool open_streams(int input, int output, int ring, std::string* error) {
    close_streams();
    // Without a microphone the speaker's stream is the clock.
    output_clocks_ = input < 0;
    Stream out =
        open_one(pa_index_[output], false, &PortAudioDriver::output_callback, &output_conv_, error);
    if (!out) return false;
    Stream in;
    if (input >= 0) {
      in = open_one(pa_index_[input], true, &PortAudioDriver::input_callback, &input_conv_, error);
      if (!in) return false;
    }
    Stream ring_stream;
    if (ring != output) {
      std::string ignored;  // the ring then sounds on the output
      ring_stream =
          open_one(pa_index_[ring], false, &PortAudioDriver::ring_callback, &ring_conv_, &ignored);
    }
    separate_ring_ = ring_stream != nullptr;
    input_heard_ = false;
    input_opened_ = Clock::now();
    input_stream_ = std::move(in);
    output_stream_ = std::move(out);
    ring_stream_ = std::move(ring_stream);
    input_ = input, output_ = output, ring_ = ring;
    return true;
  }

  static int input_callback(const void* in, void*, unsigned long frames,
                            const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* self) {
    auto* d = static_cast<PortAudioDriver*>(self);
    const auto* pcm = static_cast<const int16_t*>(in);
    if (!pcm) return paContinue;
    d->input_heard_ = true;
    auto capture = [d](const int16_t* frame) { d->queues_.captured(frame); };
    const size_t n = d->queues_.frame();
    if (RateConverter* c = d->input_conv_.get())
      c->capture(pcm, frames, capture);
    else
      for (unsigned long i = 0; i + n <= frames; i += n) capture(pcm + i);
    return paContinue;
  }

  // Fills a speaker's buffer from `take`, converting when the stream runs at
  // a rate of its own.
  template <typename Take>
  static void fill(RateConverter* c, size_t n, int16_t* out, unsigned long frames, Take take) {
    if (c)
      c->playback(out, frames, take);
    else if (frames % n == 0)
      for (unsigned long i = 0; i < frames; i += n) take(out + i);
    else
      std::fill(out, out + frames, 0);
  }

  static int output_callback(const void*, void* out, unsigned long frames,
                             const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* self) {
    auto* d = static_cast<PortAudioDriver*>(self);
    static const sound::AnyFrame kSilence{};
    fill(d->output_conv_.get(), d->queues_.frame(), static_cast<int16_t*>(out), frames,
         [d](int16_t* frame) {
           if (d->output_clocks_) d->queues_.captured(kSilence.data());
           d->queues_.play(frame);
         });
    return paContinue;
  }

  static int ring_callback(const void*, void* out, unsigned long frames,
                           const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* self) {
    auto* d = static_cast<PortAudioDriver*>(self);
    fill(d->ring_conv_.get(), d->queues_.frame(), static_cast<int16_t*>(out), frames,
         [d](int16_t* frame) { d->queues_.ring(frame); });
    return paContinue;
  }

  // On the media thread, each frame: a microphone that sends nothing while
  // the speaker plays rests (closed, the speaker pacing the media) and is
  // tried again every kStarvedRetry; once it sends it paces the media again.
  void watch_microphone() {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> g(lock_);
    if (!output_stream_ || input_ < 0) return;
    if (input_heard_) {
      if (!resting_) return;
      resting_ = false;
      output_clocks_ = false;
      sink_->notice("The microphone sends sound again");
    } else if (input_stream_ && now - input_opened_ >= kStarvedAfter) {
      input_stream_.reset();
      output_clocks_ = true;
      if (!resting_)
        sink_->notice("The microphone sends nothing; the call goes on without it until it does");
      resting_ = true;
      retry_at_ = now + kStarvedRetry;
    } else if (!input_stream_ && resting_ && now >= retry_at_) {
      std::string ignored;
      input_opened_ = now;
      input_stream_ = open_one(pa_index_[input_], true, &PortAudioDriver::input_callback,
                               &input_conv_, &ignored);
      retry_at_ = now + kStarvedRetry;
    }
  }

  void run() {
    sound::AnyFrame in{}, out{}, ring{};
    bool stalled = false;
    {
      std::lock_guard<std::mutex> g(lock_);
      resting_ = false;
    }
    while (running_) {
      watch_microphone();
      // Once the card has stopped, the media goes on at its own pace, so
      // that sounds end and levels keep coming; the card's first frame back
      // takes over again.
      const int rate = media_rate_;
      const bool got = queues_.wait_captured(stalled ? sound::kFrameMs : kStallMs, in.data());
      if (!running_) break;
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
      sink_->process(in.data(), out.data(), separate ? ring.data() : nullptr, rate);
      queues_.queue_play(out.data());
      if (separate) queues_.queue_ring(ring.data());
      follow_rate();
    }
  }

  bool initialised_ = false;
  std::vector<Device> devices_;
  std::vector<PaDeviceIndex> pa_index_;
  mutable std::mutex lock_;
  int input_ = -1, output_ = -1, ring_ = -1;
  Stream input_stream_, output_stream_, ring_stream_;
  std::unique_ptr<RateConverter> input_conv_, output_conv_, ring_conv_;  // null at the media rate
  std::atomic<int> media_rate_{kSampleRate};   // what the streams and queues carry
  std::atomic<int> wanted_rate_{kSampleRate};  // what the media engine asked for
  std::atomic<bool> separate_ring_{false};
  std::atomic<bool> output_clocks_{false};  // no microphone: the speaker paces the media
  using Clock = std::chrono::steady_clock;
  std::atomic<bool> input_heard_{false};       // a microphone frame since it opened
  Clock::time_point input_opened_, retry_at_;  // under lock_
  bool resting_ = false;  // under lock_: the microphone sent nothing and is closed
  CardQueues queues_;
  FrameSink* sink_ = nullptr;
  std::thread thread_;
  std::atomic<bool> running_{false};
};

}  // namespace

std::unique_ptr<AudioDriver> make_portaudio_driver(std::string* error) {
  auto d = std::make_unique<PortAudioDriver>();
  // On failure the driver is destroyed here, which also shuts PortAudio down if it had started.
  if (!d->init(error)) return nullptr;
  return d;
}

}  // namespace kalvane::audio
