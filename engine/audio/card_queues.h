// Frames between a sound card's callbacks and the media thread. The
// microphone, the speaker and the media run on clocks of their own (two
// devices, a stalled card, a burst after a stall), so both directions are kept
// short and the excess is dropped: delay can never build up in them.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include "audio/frame_queue.h"
#include "sound/frame.h"

namespace kalvane::audio {

class CardQueues {
 public:
  static constexpr size_t kCaptureKeep = 2;   // microphone frames waiting at most
  static constexpr size_t kPlaybackKeep = 3;  // frames queued ahead of a speaker at most

  CardQueues() { sem_init(&captured_, 0, 0); }
  ~CardQueues() { sem_destroy(&captured_); }
  CardQueues(const CardQueues&) = delete;
  CardQueues& operator=(const CardQueues&) = delete;

  // Samples in one frame (20 ms at the rate in use). Only while neither
  // side runs, with reset().
  void set_frame(size_t n) { n_ = n; }
  size_t frame() const { return n_; }

  // Card side, in real-time callbacks: nothing here blocks.
  void captured(const int16_t* frame) {
    if (!capture_.push(frame, n_)) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return;  // one wake-up per queued frame, no more
    }
    sem_post(&captured_);
  }
  // Fills `frame` for the speaker (or the ring device), silence when none.
  void play(int16_t* frame) { take(play_, frame); }
  void ring(int16_t* frame) { take(ring_, frame); }

  // Media side. Waits up to `timeout_ms` for a microphone frame; a backlog
  // beyond kCaptureKeep is dropped first, oldest first. False on timeout
  // or wake().
  bool wait_captured(long timeout_ms, int16_t* frame) {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += (timeout_ms % 1000) * 1000 * 1000;
    if (deadline.tv_nsec >= 1000000000) deadline.tv_sec++, deadline.tv_nsec -= 1000000000;
    for (;;) {
      int r;
      while ((r = sem_timedwait(&captured_, &deadline)) != 0 && errno == EINTR) {
      }
      if (r != 0) return false;
      sound::AnyFrame stale;
      while (capture_.size() > kCaptureKeep && capture_.pop(stale.data(), n_)) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        sem_trywait(&captured_);  // its wake-up goes with it
      }
      if (capture_.pop(frame, n_)) return true;
      if (woken_.exchange(false)) return false;
      // A wake-up whose frame was dropped before it was posted: wait on.
    }
  }
  void queue_play(const int16_t* frame) { give(play_, frame); }
  void queue_ring(const int16_t* frame) { give(ring_, frame); }
  // Makes a current or the next wait_captured() return false at once.
  void wake() {
    woken_ = true;
    sem_post(&captured_);
  }

  // Empties everything, wake-ups too. Only while neither side runs.
  void reset() {
    sound::AnyFrame f;
    while (capture_.pop(f.data(), 0) || play_.pop(f.data(), 0) || ring_.pop(f.data(), 0)) {
    }
    while (sem_trywait(&captured_) == 0) {
    }
    woken_ = false;
  }

  size_t capture_backlog() const { return capture_.size(); }
  size_t play_backlog() const { return play_.size(); }
  size_t ring_backlog() const { return ring_.size(); }
  // Frames dropped so far, in either direction.
  uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  using Queue = FrameQueue<8>;
  void take(Queue& q, int16_t* frame) {
    if (!q.pop(frame, n_)) std::fill(frame, frame + n_, 0);
  }
  void give(Queue& q, const int16_t* frame) {
    if (q.size() < kPlaybackKeep && q.push(frame, n_)) return;
    dropped_.fetch_add(1, std::memory_order_relaxed);
  }

  Queue capture_, play_, ring_;
  std::atomic<size_t> n_{sound::kFrameSamples};
  sem_t captured_;
  std::atomic<bool> woken_{false};
  std::atomic<uint64_t> dropped_{0};
};

}  // namespace kalvane::audio
