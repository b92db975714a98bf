// The sound driver interface. A driver lists its devices, runs the media
// clock and hands the pipeline one 20 ms frame at a time on a thread of its
// own, at 8 or 16 kHz: the media engine asks for the rate its call needs and
// converts whatever the driver actually delivers. The drivers (audio/)
// implement it, the media engine (media/) drives it, and neither sees the
// other: the api layer hands the media engine its Drivers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kalvane::sound {

// What a device can do; the values of the C interface's IAXC_AD_* bits.
namespace device_caps {
inline constexpr long kInput = 0x01;
inline constexpr long kOutput = 0x02;
inline constexpr long kRing = 0x04;
inline constexpr long kInputDefault = 0x08;
inline constexpr long kOutputDefault = 0x10;
inline constexpr long kRingDefault = 0x20;
}  // namespace device_caps

// Where the sound goes; the values of IAXC_AUDIO_SOUNDCARD and IAXC_AUDIO_FILE.
enum AudioMode : int { kSoundCard = 1, kFile = 2 };

struct Device {
  std::string name;
  long capabilities;  // device_caps bits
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

// Where the media engine gets its drivers from.
struct Drivers {
  // The driver for an AudioMode (the environment may override it); null
  // with `error` set when none can run.
  std::function<std::unique_ptr<AudioDriver>(int audio_mode, std::string* error)> open;
  // A silent driver that always starts: the stand-in when the sound fails.
  std::function<std::unique_ptr<AudioDriver>()> silent;
};

}  // namespace kalvane::sound
