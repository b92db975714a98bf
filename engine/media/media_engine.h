// The boundary between the engine's signalling core and its media side.
//
// The core (api/, session/) owns calls and the socket; MediaEngine owns the
// audio driver, codecs, jitter buffers, filters and sounds. The core calls in
// from its own threads; MediaEngine calls back through Hooks from the audio
// thread. No method blocks for long: the network thread and the audio thread
// must never wait on each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/receive_stats.h"
#include "sound/driver.h"

namespace kalvane::media {

struct Sound;
struct SpeexSettings;

using proto::ReceiveStats;

class MediaEngine {
 public:
  struct Hooks {
    // Encoded audio for `call`, one 20 ms frame, produced on the audio thread
    // while the call is selected, active and not quelched. With `cng` set the
    // payload is a comfort-noise frame (IAX2 frame type CNG, level in -dBov).
    std::function<void(int call, int format, const uint8_t* data, size_t len, bool cng)> send_voice;
    // Input and output level in dB full scale, at least ten times a second
    // while the audio runs.
    std::function<void(float input_db, float output_db)> levels;
    // A message for the user (device missing, driver fell back, ...); on
    // the media thread, or in rest_if_idle() while the clock rests.
    std::function<void(const char* message)> text;
    // The sound devices came or went: devices_get now gives another list.
    // Called on a driver thread that holds no lock of the core: it must only
    // queue, never call into the engine.
    std::function<void()> devices_changed;
    // Nothing (no call, no sound) has needed the audio for a second, or a
    // text waits while the clock rests: call rest_if_idle() soon, from a
    // thread other than the media thread. From any thread, any lock held.
    // Without this hook the media clock runs as long as the engine is open.
    std::function<void()> idle;
  };

  // The drivers come from the api layer: the sound drivers are not media's.
  MediaEngine(Hooks hooks, sound::Drivers drivers);
  ~MediaEngine();
  MediaEngine(const MediaEngine&) = delete;
  MediaEngine& operator=(const MediaEngine&) = delete;

  // audio_mode: a sound::AudioMode, handed to Drivers::open. A missing sound
  // device is no error: the engine then runs on the silent driver and says so.
  int open(int audio_mode);  // 0 on success
  // Joins the media thread, which may be inside a hook: call it without
  // holding any lock that a hook takes.
  void close();

  // The media clock runs while a call or a sound needs it; a call or a sound
  // starts it again. Stops it when still idle (see Hooks::idle) and reports
  // silent levels so that meters fall; true when it stopped. Not on the media
  // thread, which it joins.
  bool rest_if_idle();
  bool clock_running() const;

  // The audio formats this engine can encode and decode (proto::format bits).
  static int supported_formats();

  // Calls. `call` is the appearance number.
  void call_begin(int call, int format);  // a format has been agreed
  void call_end(int call);
  void select(int call);  // -1: none; only the selected call sends and plays
  // The calls of a conference (with the selected one among them, or it has
  // no effect): all of them play and send while one of them is selected,
  // each hearing the microphone and the others. Empty: none.
  void set_conference(const std::vector<int>& calls);
  void quelch(int call, bool on);
  // A received voice frame (full or mini) with its reconstructed 32-bit
  // timestamp in ms. Called on the network thread.
  void receive(int call, int format, uint32_t timestamp_ms, const uint8_t* data, size_t len);
  void receive_cng(int call, uint32_t timestamp_ms, int level);
  ReceiveStats stats(int call) const;

  // Recording (call_recorder.h) of a call to a WAV file at `path`, while the
  // call plays, until stopped or the call ends. -1 (with `error`) when there
  // is no such call or the file cannot be made; stop: -1 when not recording.
  int record_start(int call, const std::string& path, std::string* error);
  int record_stop(int call);
  bool recording(int call) const;

  // Sound check: keeps the clock running without a call, so that levels
  // report the microphone, and keeps the first `samples` of it at 8 kHz as
  // a call would send it (after the input level and the filters; 0 keeps
  // none). Starting again starts afresh.
  void mic_check_start(size_t samples);
  // Copies up to `max` kept samples, oldest first; returns how many.
  size_t mic_check_take(int16_t* out, size_t max) const;
  void mic_check_stop();

  // Settings.
  void set_filters(int mask);
  int filters() const;
  void set_silence_threshold(float db);
  void set_audio_output(int mode);
  void set_input_level(float level);
  float input_level() const;
  void set_output_level(float level);
  float output_level() const;
  void set_speex_settings(int decode_enhance, float quality, int bitrate, int vbr, int abr,
                          int complexity);
  // What Speex coders created from now on get.
  SpeexSettings speex_settings() const;

  // Sounds: copies the record (not the samples); returns the new id (> 0).
  int play_sound(const Sound& sound, int ring);
  int stop_sound(int id);

  // Devices: the driver's list of this moment (hot-plug) and the selected
  // positions; -1 when no driver is open.
  int devices_get(std::vector<sound::Device>* devices, int* input, int* output, int* ring);
  int devices_set(int input, int output, int ring);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kalvane::media
