/*
 * Keeps the playing sounds in one mutex-guarded list and adds their samples to the caller's buffer
 * block by block. A record enters through play and leaves through stop, a mix that finishes it, or
 * the destructor, each ending in release. stop and mix unlink it under the lock but free its
 * samples after unlocking, so other threads don't wait on free().
 */
#include "media/sound_mixer.h"

#include <cstdlib>

#include "media/frame.h"

namespace kalvane::media {

SoundMixer::~SoundMixer() {
  for (auto& s : sounds_) release(s);
}

void SoundMixer::release(Playing& p) {
  if (p.sound.owned && p.sound.data) std::free(p.sound.data);
  p.sound.data = nullptr;
}

int SoundMixer::play(const Sound& sound, int ring) {
  Playing copy{sound, ring ? kRing : kOutput};
  std::lock_guard<std::mutex> g(lock_);
  copy.id = next_id_++;
  sounds_.push_back(copy);
  return copy.id;
}

int SoundMixer::stop(int id) {
  Playing found;
  {
    std::lock_guard<std::mutex> g(lock_);
    for (auto it = sounds_.begin(); it != sounds_.end(); ++it) {
      if (it->id != id) continue;
      found = *it;
      sounds_.erase(it);
      break;
    }
  }
  // Ids start at 1, so the default 0 means no match.
  if (found.id == 0) return -1;
  release(found);
  return 0;
}

void SoundMixer::mix(int channel, int16_t* out, size_t n, float gain) {
  std::list<Playing> finished;
  {
    std::lock_guard<std::mutex> g(lock_);
    for (auto it = sounds_.begin(); it != sounds_.end();) {
      Playing& p = *it;
      Sound& s = p.sound;
      if (p.channel != channel) {
        ++it;
        continue;
      }
      size_t i = 0;
      while (i < n && s.len > 0 && s.data) {
        // With len 100, repeat 1 and n 160, this block takes 100 samples, rewinds and takes 60;
        // the next adds the last 40 and leaves the rest of out unchanged.
        if (p.pos >= s.len) {
          if (s.repeat <= 0) break;
          --s.repeat;
          p.pos = 0;
        }
        const size_t take = std::min<size_t>(n - i, static_cast<size_t>(s.len - p.pos));
        for (size_t k = 0; k < take; ++k)
          out[i + k] = saturate(out[i + k] + static_cast<int32_t>(s.data[p.pos + k] * gain));
        i += take;
        p.pos += static_cast<long>(take);
      }
      const bool done = s.len <= 0 || !s.data || (p.pos >= s.len && s.repeat <= 0);
      if (done) {
        auto next = std::next(it);
        // splice relinks the node without allocating; next is saved first because it then belongs
        // to finished.
        finished.splice(finished.end(), sounds_, it);
        it = next;
      } else {
        ++it;
      }
    }
  }
  for (auto& s : finished) release(s);
}

size_t SoundMixer::playing() const {
  std::lock_guard<std::mutex> g(lock_);
  return sounds_.size();
}

}  // namespace kalvane::media
