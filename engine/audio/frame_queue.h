// A single-producer single-consumer queue of frames that never blocks: the
// sound card's callback and the media thread pass audio through it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

#include "sound/frame.h"

namespace kalvane::audio {

template <size_t Capacity>
class FrameQueue {
 public:
  // Frames of `n` samples (one 20 ms frame at the rate in use; both sides
  // must agree on it).
  bool push(const int16_t* pcm, size_t n = sound::kFrameSamples) {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) >= Capacity) return false;
    auto& slot = slots_[head % Capacity];
    std::copy(pcm, pcm + n, slot.begin());
    head_.store(head + 1, std::memory_order_release);
    return true;
  }
  bool pop(int16_t* pcm, size_t n = sound::kFrameSamples) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    if (head_.load(std::memory_order_acquire) == tail) return false;
    const auto& slot = slots_[tail % Capacity];
    std::copy(slot.begin(), slot.begin() + n, pcm);
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  size_t size() const {
    return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
  }

 private:
  std::array<sound::AnyFrame, Capacity> slots_{};
  std::atomic<size_t> head_{0}, tail_{0};
};

}  // namespace kalvane::audio
