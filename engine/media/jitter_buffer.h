// Adaptive playout buffer for received voice frames. Time is passed in, so the
// buffer is deterministic and can be driven by tests frame by frame.
//
// Each frame's transit (arrival time minus timestamp) is remembered over a
// window; the playout point trails the smallest transit by the spread of the
// transits (95th percentile) plus a small margin. So the delay stays near one
// frame when the network is steady, grows at once when frames come late, and
// shrinks a frame at a time once the jitter has gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace kalvane::media {

struct JitterFrame {
  std::vector<uint8_t> data;
  bool cng = false;  // comfort noise: `level` in -dBov, no data
  int level = 0;
};

class JitterBuffer {
 public:
  struct Config {
    int frame_ms = 20;
    int margin_ms = 4;        // added to the measured spread
    int min_delay_ms = 0;     // never trail the fastest frame by less
    int max_delay_ms = 600;   // nor by more
    size_t window = 150;      // arrivals the estimate looks back on (3 s)
    int shrink_ticks = 50;    // excess delay lasting this long is cut by a frame
    size_t max_frames = 100;  // frames held at most
    int resync_ms = 3000;     // a timestamp jump this large restarts playout
  };
  enum class Kind {
    Frame,  // play `frame`
    Lost,   // the frame due was lost: conceal
    Empty,  // nothing due (not started, silence, or waiting): conceal or play silence
  };
  struct Result {
    Kind kind = Kind::Empty;
    JitterFrame frame;
  };
  struct Stats {
    int jitter_ms = 0;
    int delay_ms = 0;
    int packets = 0;
    int lost = 0;
    int dropped = 0;
    int out_of_order = 0;
  };

  JitterBuffer();
  explicit JitterBuffer(Config config);

  void put(JitterFrame frame, uint32_t timestamp_ms, int64_t now_ms);
  // Called once per frame period by the consumer.
  Result get(int64_t now_ms);
  // The voice frame due next, if it is here already (after a Lost, the one
  // following the lost frame); null otherwise. Stays owned by the buffer.
  const JitterFrame* next_frame() const;
  // Never trail the fastest frame by less than `ms` from now on (a decoder
  // that rebuilds a lost frame from the next needs that one in hand).
  void set_min_delay(int ms);
  // After a Frame whose payload lasted other than one frame period.
  void played(int duration_ms);
  // Forgets frames and the playout point; the counters stay.
  void reset();
  Stats stats() const;

 private:
  int64_t unwrap(uint32_t ts);
  void update_estimate();
  void confirm_losses(int64_t ts);
  void count_lost(int64_t ts);
  void adapt();
  int64_t desired_offset() const { return min_transit_ + target_ms_; }

  Config cfg_;
  std::map<int64_t, JitterFrame> frames_;
  std::deque<int64_t> transits_;
  std::deque<int64_t> missing_;  // timestamps passed with nothing to play
  std::deque<int64_t> recent_;   // timestamps lately played, to spot duplicates
  std::deque<int64_t> lost_ts_;  // timestamps lately counted lost
  bool have_ts_ = false;
  uint32_t last_ts_ = 0;
  int64_t last_unwrapped_ = 0;
  bool started_ = false;
  int64_t next_ts_ = 0;
  int64_t offset_ = 0;  // a frame with timestamp t is due at t + offset_
  int64_t min_transit_ = 0;
  int target_ms_ = 0;
  int excess_ticks_ = 0;
  bool in_cng_ = false;
  bool silent_ = false;  // the sender has paused: gaps are not losses
  bool have_max_ = false;
  int64_t max_ts_ = 0;
  bool have_prev_transit_ = false;
  int64_t prev_transit_ = 0;
  double jitter_ = 0;
  Stats stats_;
};

}  // namespace kalvane::media
