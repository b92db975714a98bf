// The unit of audio the engine works in: 20 ms of 16-bit mono, at 8 kHz for
// narrowband calls and 16 kHz for wideband ones; shared by media and the
// sound drivers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kalvane::sound {

constexpr int kSampleRate = 8000;
constexpr int kFrameMs = 20;
constexpr size_t kFrameSamples = kSampleRate * kFrameMs / 1000;

constexpr int kWideRate = 16000;
constexpr size_t kMaxFrameSamples = kWideRate * kFrameMs / 1000;

// Samples in one 20 ms frame at `rate`.
constexpr size_t frame_samples(int rate) { return static_cast<size_t>(rate) * kFrameMs / 1000; }

// A narrowband frame.
using Frame = std::array<int16_t, kFrameSamples>;
// Room for a frame at any rate the engine runs at.
using AnyFrame = std::array<int16_t, kMaxFrameSamples>;

inline int16_t saturate(int32_t v) {
  return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

// Multiplies every sample by `gain`, saturating.
inline void scale(int16_t* pcm, size_t n, float gain) {
  if (gain == 1.0f) return;
  for (size_t i = 0; i < n; ++i) pcm[i] = saturate(static_cast<int32_t>(pcm[i] * gain));
}

// Adds `src` to `dst` sample by sample, saturating.
inline void mix_into(int16_t* dst, const int16_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = saturate(int32_t{dst[i]} + src[i]);
}

}  // namespace kalvane::sound
