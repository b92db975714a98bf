// The sounds being played (tones, rings): the engine's own copies of the
// program's sound records, mixed into the output or the ring device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>

#include "iaxc.h"

namespace kalvane::media {

class SoundMixer {
 public:
  static constexpr int kOutput = 0;
  static constexpr int kRing = 1;

  SoundMixer() = default;
  ~SoundMixer();
  SoundMixer(const SoundMixer&) = delete;
  SoundMixer& operator=(const SoundMixer&) = delete;

  // Copies the record (not its samples) onto `ring`'s channel; returns the
  // copy's id, counting from 1.
  int play(const iaxc_sound& sound, int ring);
  // Removes the sound with that id; 0 when one was playing, -1 otherwise.
  int stop(int id);
  // Adds `n` samples of every sound on `channel` to `out`, saturating, each
  // scaled by `gain`, and advances them; finished sounds go away.
  void mix(int channel, int16_t* out, size_t n, float gain = 1.0f);
  size_t playing() const;

 private:
  static void release(iaxc_sound& s);

  mutable std::mutex lock_;
  std::list<iaxc_sound> sounds_;
  int next_id_ = 1;
};

}  // namespace kalvane::media
