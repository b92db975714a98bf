// The media state of one call: its coders, its jitter buffer and the audio
// decoded but not yet played. The network thread puts frames in, the media
// thread takes them out, decodes and encodes. Two locks: `lock_` guards what
// both threads touch (the jitter buffer and its counters) and is held only
// to put or take a frame; `play_lock_` guards the playout state (decoder,
// decoded audio) and is held through a decode. Taken in that order:
// play_lock_, then lock_; never the other way round.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "media/codec.h"
#include "media/comfort_noise.h"
#include "media/frame.h"
#include "media/jitter_buffer.h"
#include "media_engine.h"

namespace kalvane::media {

class CallMedia {
 public:
  // `format` is the agreed format; the decoder follows what arrives.
  CallMedia(int format, const SpeexSettings& speex);

  // Network thread.
  void receive(int format, uint32_t ts, const uint8_t* data, size_t len, int64_t now_ms);
  void receive_cng(uint32_t ts, int level, int64_t now_ms);
  void count_ignored();  // a frame that arrived while the call may not play

  // Media thread. Encodes one frame at rate(); returns its length (0:
  // nothing to send).
  size_t encode(const int16_t* pcm, uint8_t* out, size_t cap);
  size_t encode(const Frame& pcm, uint8_t* out, size_t cap) { return encode(pcm.data(), out, cap); }
  int format() const { return format_; }
  // The audio rate of the call's codec: what it sends and plays at.
  int rate() const { return rate_; }
  // The next 20 ms of received audio, frame_samples(rate()) samples.
  void playout(int64_t now_ms, int16_t* out);
  void playout(int64_t now_ms, Frame& out) { playout(now_ms, out.data()); }
  // Silence suppression is on: coders that can may leave silence out.
  void set_dtx(bool on);
  // Restarts playout (after the call was not played for a while).
  void restart_playout();

  ReceiveStats stats() const;

  // Per-call sending state for silence and comfort noise, media thread only.
  bool cng_sent = false;
  std::atomic<bool> quelched{false};

 private:
  // With play_lock_ held.
  void refill(int64_t now_ms);
  void follow_format(int format);
  void measure_loss();

  const int format_;
  const int rate_;
  const size_t n_;  // samples per frame
  const SpeexSettings speex_;
  std::unique_ptr<Encoder> enc_;  // media thread

  mutable std::mutex lock_;
  int rx_format_ = 0;  // what the far end last sent, in our codecs at rate_
  JitterBuffer jb_;
  int ignored_ = 0;

  std::mutex play_lock_;
  int dec_format_ = 0;
  std::unique_ptr<Decoder> dec_;
  std::vector<int16_t> pending_;  // decoded, not yet played
  ComfortNoise noise_;
  bool noise_on_ = false;
  bool heard_ = false;  // some voice has been decoded
  int concealed_ = 0;   // frames concealed in a row
  int recovered_ = 0;   // lost frames rebuilt from the next one's redundancy
  // Loss measured over the last few seconds, handed to the encoder as the
  // loss to expect on the way out (the path is taken to be symmetric).
  int window_frames_ = 0;  // play_lock_, as are the two below
  int window_packets_ = 0, window_lost_ = 0;
  std::atomic<int> loss_pct_{0};
  int loss_told_ = 0;  // media thread: what the encoder last heard
  bool dtx_ = false;   // media thread
};

}  // namespace kalvane::media
