// Which sound back-end an engine opens.
#include <cstdlib>
#include <string>

#include "audio/audio_driver.h"
#include "iaxc.h"

namespace kalvane::audio {

DriverKind driver_kind(int audio_mode) {
  const char* v = std::getenv("KALVANE_AUDIO_DRIVER");
  const std::string forced = v ? v : "";
  if (forced == "file") return DriverKind::File;
  if (forced == "null") return DriverKind::Null;
  if (forced == "portaudio") return DriverKind::PortAudio;
  if (forced == "pulse") return DriverKind::Pulse;
  return audio_mode == IAXC_AUDIO_FILE ? DriverKind::File : DriverKind::SoundCard;
}

}  // namespace kalvane::audio
