/*
 * Drives the engine's frame sink from a thread of its own, with the system clock in place of a
 * sound card's. start() opens the named files and launches run(), which asks the Pacer how many
 * frames are due, calls tick() for each and sleeps until the next deadline. Each tick() reads one
 * frame of input, or takes silence, hands it to the sink and writes what comes back. stop() joins
 * the thread, so sink_ and the files change only while nothing runs. Device ids are checked and
 * remembered, but pick no file.
 */
#include "audio/paced_driver.h"

#include <chrono>
#include <cstdlib>

#include "audio/pacer.h"
#include "protocol/clock.h"
#include "sound/frame.h"

namespace kalvane::audio {
namespace {

using sound::kMaxFrameSamples;

constexpr long kAll = sound::device_caps::kInput | sound::device_caps::kOutput |
                      sound::device_caps::kRing | sound::device_caps::kInputDefault |
                      sound::device_caps::kOutputDefault | sound::device_caps::kRingDefault;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool valid(int id, size_t count) { return id >= 0 && static_cast<size_t>(id) < count; }

}  // namespace

FileNames file_names_from_environment() {
  const int rate = std::atoi(env("KALVANE_AUDIO_FILE_RATE").c_str()) == sound::kWideRate
                       ? sound::kWideRate
                       : sound::kSampleRate;
  return {env("KALVANE_AUDIO_IN"), env("KALVANE_AUDIO_OUT"), env("KALVANE_AUDIO_RING"), rate};
}

PacedDriver::PacedDriver(const FileNames* files) {
  if (files) {
    files_ = std::make_unique<FileNames>(*files);
    rate_ = files->rate;
    // All of them read and write the same files; several names let the
    // program's device selection be exercised without a sound card.
    devices_ = {{"File Audio", kAll},
                {"File Microphone", sound::device_caps::kInput},
                {"File Speaker", sound::device_caps::kOutput | sound::device_caps::kRing},
                {"File Headset", sound::device_caps::kInput | sound::device_caps::kOutput |
                                     sound::device_caps::kRing}};
  } else {
    devices_ = {{"Null Audio", kAll}};
  }
}

// The thread uses the members, and destroying a joinable std::thread would end the program, so it
// is joined first.
PacedDriver::~PacedDriver() { stop(); }

void PacedDriver::selected(int* input, int* output, int* ring) const {
  std::lock_guard<std::mutex> g(lock_);
  *input = input_;
  *output = output_;
  *ring = ring_;
}

bool PacedDriver::select(int input, int output, int ring, std::string* error) {
  auto can = [&](int id, long cap) {
    return valid(id, devices_.size()) && (devices_[id].capabilities & cap);
  };
  if (!can(input, sound::device_caps::kInput) || !can(output, sound::device_caps::kOutput) ||
      !can(ring, sound::device_caps::kRing)) {
    if (error) *error = "No such audio device";
    return false;
  }
  std::lock_guard<std::mutex> g(lock_);
  input_ = input;
  output_ = output;
  ring_ = ring;
  return true;
}

bool PacedDriver::start(FrameSink* sink, std::string* error) {
  stop();
  // The files are opened once: a clock that rests between calls goes on
  // where it stopped instead of starting the files over.
  if (files_ && !opened_) {
    if (!files_->in.empty()) {
      in_.reset(std::fopen(files_->in.c_str(), "rb"));
      if (!in_ && error) *error = "Cannot read audio input file " + files_->in;
    }
    if (!files_->out.empty()) {
      out_.reset(std::fopen(files_->out.c_str(), "wb"));
      if (!out_) {
        if (error) *error = "Cannot write audio output file " + files_->out;
        return false;
      }
    }
    if (!files_->ring.empty()) {
      ring_file_.reset(std::fopen(files_->ring.c_str(), "wb"));
      if (!ring_file_) {
        if (error) *error = "Cannot write ring output file " + files_->ring;
        return false;
      }
    }
    opened_ = true;
  }
  sink_ = sink;
  running_ = true;
  thread_ = std::thread([this] { run(); });
  return true;
}

void PacedDriver::stop() {
  // The thread sees the flag after its current frame or sleep, so this can wait for one deadline;
  // called from inside the sink's process() it would join itself.
  running_ = false;
  if (thread_.joinable()) thread_.join();
}

// Files keep the rate they were opened with; the null device follows.
void PacedDriver::request_rate(int rate) {
  if (!files_ && (rate == sound::kSampleRate || rate == sound::kWideRate)) rate_ = rate;
}

void PacedDriver::tick() {
  // Read once, so that the frame size and the rate told to the sink agree even when request_rate()
  // changes it meanwhile.
  const int rate = rate_;
  const size_t n = sound::frame_samples(rate);
  int16_t in[kMaxFrameSamples] = {};
  int16_t out[kMaxFrameSamples] = {};
  int16_t ring[kMaxFrameSamples] = {};
  if (in_) {
    const size_t got = std::fread(in, sizeof(int16_t), n, in_.get());
    // A file at its end gives a short read: with n = 160 and got = 100 the last 60 samples are
    // zero, and later frames are all silence.
    if (got < n) std::fill(in + got, in + n, 0);
  }
  sink_->process(in, out, ring_file_ ? ring : nullptr, rate);
  if (out_) {
    std::fwrite(out, sizeof(int16_t), n, out_.get());
    std::fflush(out_.get());
  }
  if (ring_file_) {
    std::fwrite(ring, sizeof(int16_t), n, ring_file_.get());
    std::fflush(ring_file_.get());
  }
  ++frames_;
}

void PacedDriver::run() {
  Pacer pacer(monotonic_us());
  while (running_) {
    // Woken 50 ms late with the 20 ms default period, due() gives 50000 / 20000 + 1 = 3 frames;
    // after a full second it gives 5 and skips the other 46. Checking running_ here lets stop()
    // cut such a catch-up short.
    for (int n = pacer.due(monotonic_us()); n > 0 && running_; --n) tick();
    const auto wake =
        std::chrono::steady_clock::time_point(std::chrono::microseconds(pacer.next_deadline()));
    std::this_thread::sleep_until(wake);
  }
}

std::unique_ptr<AudioDriver> make_file_driver() {
  const FileNames names = file_names_from_environment();
  return std::make_unique<PacedDriver>(&names);
}

std::unique_ptr<AudioDriver> make_null_driver() { return std::make_unique<PacedDriver>(nullptr); }

}  // namespace kalvane::audio
