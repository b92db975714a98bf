// The sounds being played (tones, rings): the engine's own copies of the
// program's sounds, mixed into the output or the ring device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>

namespace kalvane::media {

// A sound to play: 16-bit mono samples at 8 kHz. The mixer copies the
// record, not the samples: they must stay valid until the sound has ended or
// been stopped, and are then freed (with free()) when `owned`.
struct Sound {
  int16_t* data = nullptr;
  long len = 0;  // samples in one pass
  bool owned = false;
  int repeat = 0;  // passes played after the first
};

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
  int play(const Sound& sound, int ring);
  // Removes the sound with that id; 0 when one was playing, -1 otherwise.
  int stop(int id);
  // Adds `n` samples of every sound on `channel` to `out`, saturating, each
  // scaled by `gain`, and advances them; finished sounds go away.
  void mix(int channel, int16_t* out, size_t n, float gain = 1.0f);
  size_t playing() const;

 private:
  struct Playing {
    Sound sound;
    int channel = kOutput;
    long pos = 0;  // in the pass
    int id = 0;
  };
  static void release(Playing& p);

  mutable std::mutex lock_;
  std::list<Playing> sounds_;
  int next_id_ = 1;
};

}  // namespace kalvane::media
