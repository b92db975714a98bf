// Which frames a sound server's playback stream is given. The microphone's
// clock paces the writes; when the speaker's clock runs slower, what is
// queued grows, and a frame left out now and then keeps the delay bounded.
//
// What is queued is the stream's granted target length minus the room the
// server grants, and that accounting may lag what the speaker has played by
// a frame (pipewire-pulse tells of room only in minreq steps): a frame left
// out on a single look would leave the speaker dry a frame later. So the
// least queued over a window of frames decides, once a window. Nor is any
// frame held back for want of room beyond one frame's: a server may keep the
// room just under any threshold while it waits for data itself, and neither
// side would move; at most one frame a window is left out.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kalvane::audio {

class SpeakerDrops {
 public:
  static constexpr int kWindowFrames = 25;  // half a second of 20 ms frames

  // A frame of `frame_bytes` is due with `room` bytes granted of `tlength`;
  // what is queued may pass `target_frames` by half a frame. False: leave
  // this frame out.
  bool take(size_t room, size_t tlength, size_t frame_bytes, uint32_t target_frames) {
    least_queued_ = std::min(least_queued_, tlength > room ? tlength - room : 0);
    if (++frames_ < kWindowFrames) return true;
    const size_t limit = size_t{target_frames} * frame_bytes - frame_bytes / 2;
    const bool behind = least_queued_ + frame_bytes > limit;
    reset();
    return !behind;
  }

  // A new stream: nothing seen yet.
  void reset() {
    least_queued_ = SIZE_MAX;
    frames_ = 0;
  }

 private:
  size_t least_queued_ = SIZE_MAX;
  int frames_ = 0;
};

}  // namespace kalvane::audio
