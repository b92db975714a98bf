// The sound drivers, behind the interface in sound/driver.h.
#pragma once

#include <memory>
#include <string>

#include "sound/driver.h"

namespace kalvane::audio {

using sound::AudioDriver;
using sound::Device;
using sound::FrameSink;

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
// The media engine's drivers: for the sound card the sound server when one
// answers, else PortAudio; the null driver as the stand-in.
sound::Drivers drivers();

}  // namespace kalvane::audio
