// Sound back-ends. A driver lists its devices, runs the media clock and hands
// the pipeline one 20 ms frame at a time on a thread of its own, at 8 or
// 16 kHz: the media engine asks for the rate its call needs and converts
// whatever the driver actually delivers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kalvane::audio {

struct Device {
  std::string name;
  long capabilities;  // IAXC_AD_* bits
};

// What the driver drives: called on the driver's media thread once per frame.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // `in`: the microphone frame; fill `out` for the speaker. When `ring` is
  // not null the driver plays it on a separate ring device; otherwise ring
  // sounds belong in `out`. All three hold one 20 ms frame at `rate`
  // samples per second (8000 or 16000: rate / 50 samples).
  virtual void process(const int16_t* in, int16_t* out, int16_t* ring, int rate) = 0;
  // Something the user should know about the device, from any driver thread.
  virtual void notice(const std::string& /*message*/) {}
  // The device list has changed (a device came or went), from any driver
  // thread, also after stop(): the sink must outlive the driver.
  virtual void devices_changed() {}
};

class AudioDriver {
 public:
  virtual ~AudioDriver() = default;
  virtual const char* name() const = 0;
  // A copy: a driver with hot-plug changes its list from a thread of its own.
  virtual std::vector<Device> devices() const = 0;
  // Current input, output and ring device positions.
  virtual void selected(int* input, int* output, int* ring) const = 0;
  // Starts the clock; false with `error` set when the sound cannot run.
  virtual bool start(FrameSink* sink, std::string* error) = 0;
  virtual void stop() = 0;
  // Switches devices, while running too. False with `error` set (and the old
  // devices kept) when the new ones cannot be opened.
  virtual bool select(int input, int output, int ring, std::string* error) = 0;
  // The rate (8000 or 16000) the media engine wants frames at from now on.
  // Called on the media thread, from inside process(): must not block. A
  // driver that can follow passes frames at that rate as soon as it can; one
  // that cannot keeps its own, and the media engine converts.
  virtual void request_rate(int /*rate*/) {}
};

// SoundCard: the sound server when one answers, else PortAudio.
enum class DriverKind { SoundCard, Pulse, PortAudio, File, Null };

// The driver for an engine audio mode, overridden by
// KALVANE_AUDIO_DRIVER=pulse|portaudio|file|null.
DriverKind driver_kind(int audio_mode);
std::unique_ptr<AudioDriver> make_file_driver();
std::unique_ptr<AudioDriver> make_null_driver();
// Null when PortAudio has no usable device; `error` says why.
std::unique_ptr<AudioDriver> make_portaudio_driver(std::string* error);
// A PulseAudio-protocol sound server. With `need_server` null when none
// answers (`error` says so); otherwise the driver waits for one, silent.
std::unique_ptr<AudioDriver> make_pulse_driver(bool need_server, std::string* error);

}  // namespace kalvane::audio
