// The media pipeline: one clock (the audio driver's) pulls each 20 ms frame
// through the input filters and the encoder to the network, and through the
// jitter buffer, the decoder and the sound mixer to the speaker. The pipeline
// runs at the rate of the selected call's codec (8 kHz when none): the driver
// is asked for that rate, and whatever it delivers is converted at the edges.
// Sounds are 8 kHz and converted into a wideband pipeline.
//
// In a conference every joined call is a leg: the speaker plays all legs,
// and each leg is sent the microphone and the other legs. The pipeline then
// runs at the highest rate of the legs, each leg converted to and from its
// own.
#include "media_engine.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "media/call_media.h"
#include "media/call_recorder.h"
#include "media/frame_resampler.h"
#include "media/input_processor.h"
#include "media/levels.h"
#include "media/sound_mixer.h"
#include "protocol/clock.h"

namespace kalvane::media {
namespace {

constexpr int kLevelFrames = 5;  // a levels report every 100 ms
constexpr size_t kMaxPayload = 512;
constexpr int64_t kClockSlackMs = 100;  // what the paced drivers catch up on
constexpr int kIdleFrames = 50;         // a second with nothing to do: the clock may rest
// In a conference a leg is sent the others' voices even while the user is
// silent; below this they count as silence.
constexpr float kConferenceSilenceDb = -60.0f;

}  // namespace

struct MediaEngine::Impl : sound::FrameSink {
  Impl(Hooks h, sound::Drivers d) : hooks(std::move(h)), drivers(std::move(d)) {}

  void process(const int16_t* in, int16_t* out, int16_t* ring, int rate) override;
  void mix_sounds(int16_t* rx, int rate, int16_t* ring, int driver_rate, float gain);
  void notice(const std::string& message) override { say(message); }
  // Straight on: the hook only queues an event, and the list must reach the
  // program also while the media clock rests.
  void devices_changed() override {
    if (hooks.devices_changed) hooks.devices_changed();
  }
  std::shared_ptr<CallMedia> find(int call) const {
    std::lock_guard<std::mutex> g(calls_lock);
    auto it = calls.find(call);
    return it == calls.end() ? nullptr : it->second;
  }
  struct Leg {
    int id;
    std::shared_ptr<CallMedia> media;
    std::shared_ptr<CallRecorder> recorder;
  };
  // The calls that play and send now: the selected one, and those joined
  // with it; none on hold.
  std::vector<Leg> legs(int sel) const {
    std::vector<Leg> out;
    std::lock_guard<std::mutex> g(calls_lock);
    auto add = [&](int id) {
      auto it = calls.find(id);
      if (it == calls.end() || it->second->quelched) return;
      for (const Leg& l : out)
        if (l.id == id) return;
      auto rec = recorders.find(id);
      out.push_back({id, it->second, rec == recorders.end() ? nullptr : rec->second});
    };
    if (sel >= 0) add(sel);
    if (sel >= 0 && std::find(conference.begin(), conference.end(), sel) != conference.end())
      for (int id : conference) add(id);
    return out;
  }
  bool plays(int call) const {
    const int sel = selected.load();
    if (call == sel) return true;
    std::lock_guard<std::mutex> g(calls_lock);
    return std::find(conference.begin(), conference.end(), sel) != conference.end() &&
           std::find(conference.begin(), conference.end(), call) != conference.end();
  }
  // Texts wait for the media thread: a hook must never be called from a
  // thread that may hold the core's lock.
  void say(std::string text) {
    {
      std::lock_guard<std::mutex> g(text_lock);
      texts.push_back(std::move(text));
    }
    // A resting clock has no media thread to tell it: the engine's thread
    // delivers it in rest_if_idle().
    if (!running.load() && hooks.idle) hooks.idle();
  }
  void flush_texts() {
    std::deque<std::string> out;
    {
      std::lock_guard<std::mutex> g(text_lock);
      out.swap(texts);
    }
    for (const auto& t : out)
      if (hooks.text) hooks.text(t.c_str());
  }
  bool start_driver(std::unique_ptr<sound::AudioDriver> d);
  bool busy() const {
    {
      std::lock_guard<std::mutex> g(calls_lock);
      if (!calls.empty()) return true;
    }
    {
      std::lock_guard<std::mutex> g(text_lock);
      if (!texts.empty()) return true;
    }
    return sounds.playing() > 0 || mic_check_on.load();
  }
  // Media thread: the sound check's share of a microphone frame at `rate`.
  void keep_mic(const int16_t* mic, size_t n, int rate);
  // With driver_lock held: the clock runs, on the driver or, when that
  // cannot start any more, on a silent stand-in.
  void run_clock();

  Hooks hooks;
  const sound::Drivers drivers;
  std::atomic<int> filters{filter::kAagc | filter::kComfortNoise | filter::kDenoise};
  std::atomic<float> threshold{-99.0f};
  std::atomic<int> audio_output{0};
  std::atomic<float> input_level{1.0f}, output_level{1.0f};

  mutable std::mutex speex_lock;
  SpeexSettings speex;

  mutable std::mutex calls_lock;
  std::map<int, std::shared_ptr<CallMedia>> calls;
  std::atomic<int> selected{-1};
  std::vector<int> conference;  // under calls_lock: the calls joined with the selected one
  std::map<int, std::shared_ptr<CallRecorder>> recorders;  // under calls_lock
  // Media thread: the legs whose audio played last frame, and each leg's
  // converters to and from the pipeline's rate.
  std::vector<int> played_legs;
  struct LegConverters {
    FrameResampler in, out;
  };
  std::map<int, LegConverters> leg_conv;
  int64_t media_clock = -1;  // media thread: ms of the frame being processed

  SoundMixer sounds;
  InputProcessor input;  // media thread only
  std::atomic<bool> mic_check_on{false};
  mutable std::mutex mic_check_lock;
  std::vector<int16_t> mic_kept;  // under mic_check_lock
  size_t mic_wanted = 0;          // under mic_check_lock
  // Media thread only: what played last (the echo reference) and at which
  // rate; the converters between the driver's rate, the pipeline's and the
  // sounds'.
  AnyFrame last_out{};
  int last_rate = kSampleRate;
  FrameResampler mic_conv, speaker_conv, sound_conv, ring_conv;
  sound::AudioDriver* asked_driver = nullptr;
  int asked_rate = 0;
  std::atomic<sound::AudioDriver*> running{nullptr};  // the driver whose thread calls process
  LevelReporter levels{kLevelFrames};

  mutable std::mutex text_lock;
  std::deque<std::string> texts;
  int quiet_frames = 0;  // media thread: frames in a row with nothing to do

  std::mutex driver_lock;  // open, close, clock and device calls
  std::unique_ptr<sound::AudioDriver> driver;
  std::unique_ptr<sound::AudioDriver> stand_in;  // runs when the driver no longer starts
  sound::AudioDriver* clock = nullptr;           // the one running, if any
};

void MediaEngine::Impl::mix_sounds(int16_t* rx, int rate, int16_t* ring, int driver_rate,
                                   float gain) {
  if (rate == kSampleRate) {
    sounds.mix(SoundMixer::kOutput, rx, kFrameSamples, gain);
    if (!ring) sounds.mix(SoundMixer::kRing, rx, kFrameSamples);
  } else {
    Frame snd{};
    sounds.mix(SoundMixer::kOutput, snd.data(), snd.size(), gain);
    if (!ring) sounds.mix(SoundMixer::kRing, snd.data(), snd.size());
    AnyFrame wide;
    sound_conv.convert(snd.data(), kSampleRate, wide.data(), rate);
    mix_into(rx, wide.data(), frame_samples(rate));
  }
  if (ring) {
    Frame rs{};
    sounds.mix(SoundMixer::kRing, rs.data(), rs.size());
    ring_conv.convert(rs.data(), kSampleRate, ring, driver_rate);
  }
}

void MediaEngine::Impl::process(const int16_t* in, int16_t* out, int16_t* ring, int driver_rate) {
  // Media time advances a frame per frame, so that frames the driver hands
  // over in a burst (after a stall) play in turn. Arrivals are stamped with
  // the wall clock, so media time must not run ahead of it: otherwise every
  // frame would seem to come too late and none would play. After a stall
  // longer than the driver catches up on, it resumes the burst's span behind.
  const int64_t wall = monotonic_ms();
  int64_t next = media_clock < 0 ? wall : media_clock + kFrameMs;
  if (next > wall + kFrameMs)
    next = wall;
  else if (next < wall - kClockSlackMs)
    next = wall - kClockSlackMs;
  media_clock = next;
  const int64_t now = media_clock;
  flush_texts();
  const int sel = selected.load();
  const std::vector<Leg> now_legs = legs(sel);
  int rate = kSampleRate;
  for (const Leg& l : now_legs) rate = std::max(rate, l.media->rate());
  if (now_legs.empty()) {  // a selected call on hold keeps its rate
    if (auto held = sel >= 0 ? find(sel) : nullptr) rate = held->rate();
  }
  const size_t n = frame_samples(rate);
  if (driver_rate != kSampleRate && driver_rate != kWideRate) driver_rate = kSampleRate;
  sound::AudioDriver* drv = running.load();
  if (drv && (drv != asked_driver || rate != asked_rate)) {
    drv->request_rate(rate);
    asked_driver = drv;
    asked_rate = rate;
  }
  if (rate != last_rate) {
    last_out.fill(0);  // the echo reference of another rate is of no use
    last_rate = rate;
  }

  const int mask = filters.load();
  const float silence = threshold.load();
  input.configure(mask, silence, rate);
  AnyFrame mic{};
  mic_conv.convert(in, driver_rate, mic.data(), rate);
  const InputProcessor::Result r = input.process(mic.data(), last_out.data(), input_level.load());
  if (mic_check_on.load()) keep_mic(mic.data(), n, rate);

  // What each leg brings, at the pipeline's rate; the speaker hears all.
  std::vector<AnyFrame> heard(now_legs.size()), received(now_legs.size());
  AnyFrame rx{};
  std::vector<int> played;
  for (size_t k = 0; k < now_legs.size(); ++k) {
    const Leg& l = now_legs[k];
    if (std::find(played_legs.begin(), played_legs.end(), l.id) == played_legs.end())
      l.media->restart_playout();
    AnyFrame& own = received[k];
    l.media->playout(now, own.data());
    leg_conv[l.id].in.convert(own.data(), l.media->rate(), heard[k].data(), rate);
    mix_into(rx.data(), heard[k].data(), n);
    played.push_back(l.id);
  }
  played_legs.swap(played);
  for (auto it = leg_conv.begin(); it != leg_conv.end();)
    it = std::find(played_legs.begin(), played_legs.end(), it->first) == played_legs.end()
             ? leg_conv.erase(it)
             : std::next(it);

  // Each leg is sent the microphone and the other legs, at its own rate.
  for (size_t k = 0; k < now_legs.size(); ++k) {
    const Leg& l = now_legs[k];
    AnyFrame mix = mic;
    for (size_t j = 0; j < now_legs.size(); ++j)
      if (j != k) mix_into(mix.data(), heard[j].data(), n);
    const bool others = now_legs.size() > 1 && level_db(mix.data(), n) > kConferenceSilenceDb;
    AnyFrame own{};
    leg_conv[l.id].out.convert(mix.data(), rate, own.data(), l.media->rate());
    if (l.recorder && l.recorder->rate() == l.media->rate())
      l.recorder->add(own.data(), received[k].data(), frame_samples(l.media->rate()));
    uint8_t payload[kMaxPayload];
    size_t len = 0;
    bool cng = false;
    l.media->set_dtx(silence > -99.0f);
    if (r.voice || others) {
      len = l.media->encode(own.data(), payload, sizeof payload);
      l.media->cng_sent = false;
    } else if ((mask & filter::kComfortNoise) && !l.media->cng_sent) {
      payload[0] = static_cast<uint8_t>(cng_level(r.level_db));
      len = 1;
      cng = true;
      l.media->cng_sent = true;
    }
    if (len && hooks.send_voice) hooks.send_voice(l.id, l.media->format(), payload, len, cng);
  }

  const float gain = output_level.load();
  if (audio_output.load() == 1) rx.fill(0);
  scale(rx.data(), n, gain);
  mix_sounds(rx.data(), rate, ring, driver_rate, gain);
  speaker_conv.convert(rx.data(), rate, out, driver_rate);
  last_out = rx;

  float in_db, out_db;
  if (levels.add(r.level_db, level_db(rx.data(), n), &in_db, &out_db) && hooks.levels)
    hooks.levels(in_db, out_db);

  if (busy())
    quiet_frames = 0;
  else if (++quiet_frames == kIdleFrames && hooks.idle)
    hooks.idle();
}

void MediaEngine::Impl::keep_mic(const int16_t* mic, size_t n, int rate) {
  std::lock_guard<std::mutex> g(mic_check_lock);
  // A wideband pipeline (a call on during the check) is halved to 8 kHz.
  const size_t step = rate == kSampleRate ? 1 : static_cast<size_t>(rate / kSampleRate);
  for (size_t i = 0; i + step <= n && mic_kept.size() < mic_wanted; i += step) {
    int sum = 0;
    for (size_t k = 0; k < step; ++k) sum += mic[i + k];
    mic_kept.push_back(static_cast<int16_t>(sum / static_cast<int>(step)));
  }
}

void MediaEngine::Impl::run_clock() {
  if (clock || !driver) return;
  quiet_frames = 0;
  std::string error;
  running = driver.get();
  if (driver->start(this, &error)) {
    clock = driver.get();
    return;
  }
  say(error.empty() ? "The sound device cannot start" : error);
  if (!stand_in) stand_in = drivers.silent();
  running = stand_in.get();
  if (stand_in->start(this, &error)) {
    clock = stand_in.get();
    say("Audio runs on the silent null device");
  } else {
    running = nullptr;
  }
}

bool MediaEngine::Impl::start_driver(std::unique_ptr<sound::AudioDriver> d) {
  std::string error;
  running = d.get();
  const bool ok = d->start(this, &error);
  if (!error.empty()) say(error);
  if (ok) {
    driver = std::move(d);
    clock = driver.get();
  } else {
    running = nullptr;
  }
  return ok;
}

MediaEngine::MediaEngine(Hooks hooks, sound::Drivers drivers)
    : impl_(std::make_unique<Impl>(std::move(hooks), std::move(drivers))) {}
MediaEngine::~MediaEngine() { close(); }

int MediaEngine::open(int audio_mode) {
  close();
  std::lock_guard<std::mutex> g(impl_->driver_lock);
  std::string error;
  std::unique_ptr<sound::AudioDriver> d = impl_->drivers.open(audio_mode, &error);
  if (!d && !error.empty()) impl_->say(error + ": running without sound");
  if (!d || !impl_->start_driver(std::move(d))) {
    if (!impl_->start_driver(impl_->drivers.silent())) return -1;
    impl_->say("Audio runs on the silent null device");
  }
  return 0;
}

void MediaEngine::close() {
  std::unique_ptr<sound::AudioDriver> d, stand_in;
  {
    std::lock_guard<std::mutex> g(impl_->driver_lock);
    d = std::move(impl_->driver);
    stand_in = std::move(impl_->stand_in);
    impl_->clock = nullptr;
  }
  if (d) d->stop();
  if (stand_in) stand_in->stop();
  impl_->running = nullptr;
}

bool MediaEngine::rest_if_idle() {
  {
    std::lock_guard<std::mutex> g(impl_->driver_lock);
    if (!impl_->clock) {
      impl_->flush_texts();  // said while resting
      return false;
    }
    if (impl_->busy()) return false;
    impl_->clock->stop();
    impl_->clock = nullptr;
    impl_->running = nullptr;
    // The media thread has ended; the next one starts afresh.
    impl_->levels = LevelReporter(kLevelFrames);
    impl_->media_clock = -1;
    impl_->asked_driver = nullptr;
  }
  if (impl_->hooks.levels) impl_->hooks.levels(kNoSignalDb, kNoSignalDb);
  return true;
}

bool MediaEngine::clock_running() const {
  std::lock_guard<std::mutex> g(impl_->driver_lock);
  return impl_->clock != nullptr;
}

int MediaEngine::supported_formats() { return codec_formats(); }

void MediaEngine::call_begin(int call, int format) {
  SpeexSettings s;
  {
    std::lock_guard<std::mutex> g(impl_->speex_lock);
    s = impl_->speex;
  }
  auto media = std::make_shared<CallMedia>(format, s);
  {
    std::lock_guard<std::mutex> g(impl_->calls_lock);
    auto& slot = impl_->calls[call];
    if (slot) media->quelched = slot->quelched.load();
    slot = std::move(media);
  }
  std::lock_guard<std::mutex> g(impl_->driver_lock);
  impl_->run_clock();
}

void MediaEngine::call_end(int call) {
  std::shared_ptr<CallRecorder> finished;  // closed outside the lock
  std::lock_guard<std::mutex> g(impl_->calls_lock);
  impl_->calls.erase(call);
  auto rec = impl_->recorders.find(call);
  if (rec != impl_->recorders.end()) {
    finished = std::move(rec->second);
    impl_->recorders.erase(rec);
  }
}

int MediaEngine::record_start(int call, const std::string& path, std::string* error) {
  auto media = impl_->find(call);
  if (!media) {
    if (error) *error = "No call to record";
    return -1;
  }
  std::shared_ptr<CallRecorder> rec = CallRecorder::create(path, media->rate(), error);
  if (!rec) return -1;
  std::shared_ptr<CallRecorder> old;
  std::lock_guard<std::mutex> g(impl_->calls_lock);
  if (!impl_->calls.count(call)) return -1;  // ended meanwhile
  old = std::move(impl_->recorders[call]);
  impl_->recorders[call] = std::move(rec);
  return 0;
}

int MediaEngine::record_stop(int call) {
  std::shared_ptr<CallRecorder> finished;
  {
    std::lock_guard<std::mutex> g(impl_->calls_lock);
    auto rec = impl_->recorders.find(call);
    if (rec == impl_->recorders.end()) return -1;
    finished = std::move(rec->second);
    impl_->recorders.erase(rec);
  }
  return 0;
}

bool MediaEngine::recording(int call) const {
  std::lock_guard<std::mutex> g(impl_->calls_lock);
  return impl_->recorders.count(call) != 0;
}

void MediaEngine::select(int call) { impl_->selected = call; }

void MediaEngine::set_conference(const std::vector<int>& calls) {
  std::lock_guard<std::mutex> g(impl_->calls_lock);
  impl_->conference = calls;
}

void MediaEngine::quelch(int call, bool on) {
  if (auto c = impl_->find(call)) c->quelched = on;
}

void MediaEngine::receive(int call, int format, uint32_t timestamp_ms, const uint8_t* data,
                          size_t len) {
  auto c = impl_->find(call);
  if (!c || !data || len == 0) return;
  if (!impl_->plays(call) || c->quelched)
    c->count_ignored();  // not played: keeping it would only go stale
  else
    c->receive(format, timestamp_ms, data, len, monotonic_ms());
}

void MediaEngine::receive_cng(int call, uint32_t timestamp_ms, int level) {
  auto c = impl_->find(call);
  if (!c) return;
  if (!impl_->plays(call) || c->quelched)
    c->count_ignored();
  else
    c->receive_cng(timestamp_ms, level, monotonic_ms());
}

ReceiveStats MediaEngine::stats(int call) const {
  auto c = impl_->find(call);
  return c ? c->stats() : ReceiveStats{};
}

void MediaEngine::set_filters(int mask) { impl_->filters = mask; }
int MediaEngine::filters() const { return impl_->filters; }
void MediaEngine::set_silence_threshold(float db) { impl_->threshold = db; }
void MediaEngine::set_audio_output(int mode) { impl_->audio_output = mode; }

static float clamp_level(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
void MediaEngine::set_input_level(float level) { impl_->input_level = clamp_level(level); }
float MediaEngine::input_level() const { return impl_->input_level; }
void MediaEngine::set_output_level(float level) { impl_->output_level = clamp_level(level); }
float MediaEngine::output_level() const { return impl_->output_level; }

// Calls begun earlier keep the copy that call_begin() took. The initialiser is positional and must
// follow the field order of SpeexSettings.
void MediaEngine::set_speex_settings(int decode_enhance, float quality, int bitrate, int vbr,
                                     int abr, int complexity) {
  std::lock_guard<std::mutex> g(impl_->speex_lock);
  impl_->speex = SpeexSettings{decode_enhance, quality, bitrate, vbr, abr, complexity};
}

SpeexSettings MediaEngine::speex_settings() const {
  std::lock_guard<std::mutex> g(impl_->speex_lock);
  return impl_->speex;
}

int MediaEngine::play_sound(const Sound& sound, int ring) {
  const int id = impl_->sounds.play(sound, ring);
  std::lock_guard<std::mutex> g(impl_->driver_lock);
  impl_->run_clock();
  return id;
}

int MediaEngine::stop_sound(int id) { return impl_->sounds.stop(id); }

void MediaEngine::mic_check_start(size_t samples) {
  {
    std::lock_guard<std::mutex> g(impl_->mic_check_lock);
    impl_->mic_kept.clear();
    impl_->mic_kept.reserve(samples);
    impl_->mic_wanted = samples;
  }
  impl_->mic_check_on = true;
  std::lock_guard<std::mutex> g(impl_->driver_lock);
  impl_->run_clock();
}

size_t MediaEngine::mic_check_take(int16_t* out, size_t max) const {
  std::lock_guard<std::mutex> g(impl_->mic_check_lock);
  const size_t n = std::min(max, impl_->mic_kept.size());
  std::copy(impl_->mic_kept.begin(), impl_->mic_kept.begin() + static_cast<std::ptrdiff_t>(n), out);
  return n;
}

void MediaEngine::mic_check_stop() { impl_->mic_check_on = false; }

int MediaEngine::devices_get(std::vector<sound::Device>* devices, int* input, int* output,
                             int* ring) {
  std::lock_guard<std::mutex> g(impl_->driver_lock);
  if (!impl_->driver) return -1;
  if (devices) *devices = impl_->driver->devices();
  int in, out, rg;
  impl_->driver->selected(&in, &out, &rg);
  if (input) *input = in;
  if (output) *output = out;
  if (ring) *ring = rg;
  return 0;
}

int MediaEngine::devices_set(int input, int output, int ring) {
  std::lock_guard<std::mutex> g(impl_->driver_lock);
  if (!impl_->driver) return -1;
  std::string error;
  if (impl_->driver->select(input, output, ring, &error)) return 0;
  impl_->say(error);
  return -1;
}

}  // namespace kalvane::media
