// Which sound back-end an engine opens.
#include <cstdlib>
#include <string>

#include "audio/audio_driver.h"

namespace kalvane::audio {

DriverKind driver_kind(int audio_mode) {
  const char* v = std::getenv("KALVANE_AUDIO_DRIVER");
  // An unset variable becomes an empty string, which matches none of the names below.
  const std::string forced = v ? v : "";
  if (forced == "file") return DriverKind::File;
  if (forced == "null") return DriverKind::Null;
  if (forced == "portaudio") return DriverKind::PortAudio;
  if (forced == "pulse") return DriverKind::Pulse;
  // An unknown or differently spelled value also ends here, and the audio mode decides.
  return audio_mode == sound::kFile ? DriverKind::File : DriverKind::SoundCard;
}

namespace {

std::unique_ptr<AudioDriver> open_driver(int audio_mode, std::string* error) {
  switch (driver_kind(audio_mode)) {
    case DriverKind::File:
      return make_file_driver();
    case DriverKind::Null:
      return make_null_driver();
    case DriverKind::SoundCard: {
      // The desktop's sound server when there is one, else the cards.
      std::unique_ptr<AudioDriver> d = make_pulse_driver(true, error);
      return d ? std::move(d) : make_portaudio_driver(error);
    }
    // Unlike SoundCard, a forced Pulse does not fall back to PortAudio.
    case DriverKind::Pulse:
      return make_pulse_driver(false, error);
    case DriverKind::PortAudio:
      return make_portaudio_driver(error);
  }
  // Each enumerator returns above; this covers a value outside the enum.
  return nullptr;
}

}  // namespace

// Passes the functions themselves, so the environment is read at each open_driver() call, not
// here.
sound::Drivers drivers() { return {open_driver, make_null_driver}; }

}  // namespace kalvane::audio
