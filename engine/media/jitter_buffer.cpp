#include "media/jitter_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kalvane::media {

JitterBuffer::JitterBuffer() : JitterBuffer(Config{}) {}
JitterBuffer::JitterBuffer(Config config) : cfg_(config) {}

int64_t JitterBuffer::unwrap(uint32_t ts) {
  if (!have_ts_) {
    have_ts_ = true;
    last_ts_ = ts;
    last_unwrapped_ = ts;
    return last_unwrapped_;
  }
  const int32_t delta = static_cast<int32_t>(ts - last_ts_);
  const int64_t value = last_unwrapped_ + delta;
  if (delta > 0) {
    last_ts_ = ts;
    last_unwrapped_ = value;
  }
  return value;
}

void JitterBuffer::update_estimate() {
  std::vector<int64_t> sorted(transits_.begin(), transits_.end());
  std::sort(sorted.begin(), sorted.end());
  min_transit_ = sorted.front();
  const size_t p95 = (sorted.size() - 1) * 95 / 100;
  const int64_t spread = sorted[p95] - min_transit_;
  target_ms_ = static_cast<int>(
      std::clamp<int64_t>(spread + cfg_.margin_ms, cfg_.min_delay_ms, cfg_.max_delay_ms));
}

// A frame newer than timestamps that passed empty proves those were lost.
void JitterBuffer::confirm_losses(int64_t ts) {
  while (!missing_.empty() && missing_.front() < ts) {
    count_lost(missing_.front());
    missing_.pop_front();
  }
}

void JitterBuffer::count_lost(int64_t ts) {
  ++stats_.lost;
  lost_ts_.push_back(ts);
  if (lost_ts_.size() > 64) lost_ts_.pop_front();
}

void JitterBuffer::put(JitterFrame frame, uint32_t timestamp_ms, int64_t now_ms) {
  const int64_t ts = unwrap(timestamp_ms);
  ++stats_.packets;
  if (started_ && std::llabs(ts - next_ts_) > cfg_.resync_ms) {
    // The sender's clock jumped (transfer, restart): start afresh.
    frames_.clear();
    transits_.clear();
    missing_.clear();
    started_ = false;
    have_prev_transit_ = false;
    have_max_ = false;
  }
  if (have_max_ && ts < max_ts_) ++stats_.out_of_order;
  if (!have_max_ || ts > max_ts_) max_ts_ = ts;
  have_max_ = true;

  const int64_t transit = now_ms - ts;
  if (have_prev_transit_) jitter_ += (std::llabs(transit - prev_transit_) - jitter_) / 16.0;
  prev_transit_ = transit;
  have_prev_transit_ = true;
  transits_.push_back(transit);
  if (transits_.size() > cfg_.window) transits_.pop_front();
  update_estimate();

  if (std::find(recent_.begin(), recent_.end(), ts) != recent_.end() || frames_.count(ts))
    return;  // duplicate
  const auto gap = std::find(missing_.begin(), missing_.end(), ts);
  if (gap != missing_.end() || (started_ && ts < next_ts_ - cfg_.frame_ms / 2)) {
    if (gap != missing_.end()) missing_.erase(gap);
    // Too late: its time has passed. It was not lost after all.
    const auto counted = std::find(lost_ts_.begin(), lost_ts_.end(), ts);
    if (counted != lost_ts_.end()) {
      lost_ts_.erase(counted);
      --stats_.lost;
    }
    ++stats_.dropped;
    confirm_losses(ts);
    return;
  }
  confirm_losses(ts);
  if (frames_.size() >= cfg_.max_frames) {
    frames_.erase(frames_.begin());
    ++stats_.dropped;
  }
  frames_.emplace(ts, std::move(frame));
}

void JitterBuffer::adapt() {
  const int64_t desired = desired_offset();
  if (desired > offset_) {
    offset_ = desired;  // frames come later than planned: wait for them now
    excess_ticks_ = 0;
  } else if (offset_ - min_transit_ > cfg_.max_delay_ms) {
    // The path was slow long enough to set the playout point and is fast
    // again: at a frame a second, getting back from seconds of delay would
    // take minutes, and frames held that long overflow the buffer, so none
    // would play. Catch up at once; get() skips what is now too old.
    offset_ = desired;
    excess_ticks_ = 0;
  } else if (offset_ - desired >= cfg_.frame_ms) {
    // Play a frame's worth less: skip the frame due, at a pause or in comfort
    // noise when one comes, else after waiting a while longer for one.
    auto it = frames_.find(next_ts_);
    const bool pause = it == frames_.end() || it->second.cng;
    if (++excess_ticks_ >= cfg_.shrink_ticks && (pause || excess_ticks_ >= 3 * cfg_.shrink_ticks)) {
      offset_ -= cfg_.frame_ms;
      excess_ticks_ = 0;
      if (it != frames_.end()) {
        recent_.push_back(it->first);
        if (!it->second.cng) ++stats_.dropped;
        frames_.erase(it);
      }
      next_ts_ += cfg_.frame_ms;
    }
  } else {
    excess_ticks_ = 0;
  }
}

JitterBuffer::Result JitterBuffer::get(int64_t now_ms) {
  Result r;
  if (!started_) {
    if (frames_.empty()) return r;
    started_ = true;
    next_ts_ = frames_.begin()->first;
    offset_ = desired_offset();
    excess_ticks_ = 0;
  }
  adapt();
  const int64_t due = now_ms - offset_;  // the timestamp that plays now
  if (next_ts_ > due) return r;          // waiting: the delay just grew
  // Fallen behind by more than a frame (the consumer stalled): skip ahead.
  while (next_ts_ + cfg_.frame_ms <= due) {
    auto it = frames_.find(next_ts_);
    if (it != frames_.end()) {
      frames_.erase(it);
      ++stats_.dropped;
    }
    next_ts_ += cfg_.frame_ms;
  }
  // Frames that should have been played already are of no use.
  while (!frames_.empty() && frames_.begin()->first < next_ts_ - cfg_.frame_ms / 2) {
    frames_.erase(frames_.begin());
    ++stats_.dropped;
  }
  auto it = frames_.begin();
  if (it != frames_.end() && it->first < next_ts_ + cfg_.frame_ms / 2) {
    r.kind = Kind::Frame;
    r.frame = std::move(it->second);
    next_ts_ = it->first + cfg_.frame_ms;
    recent_.push_back(it->first);
    if (recent_.size() > 64) recent_.pop_front();
    frames_.erase(it);
    in_cng_ = r.frame.cng;
    silent_ = false;
    missing_.clear();
    return r;
  }
  const int64_t ts = next_ts_;
  next_ts_ += cfg_.frame_ms;
  if (!frames_.empty()) {
    count_lost(ts);
    r.kind = Kind::Lost;
  } else if (!in_cng_ && !silent_) {
    // Lost or merely silent: a later frame will tell. A long gap is silence.
    missing_.push_back(ts);
    if (missing_.size() > 10) {
      missing_.clear();
      silent_ = true;
    }
  }
  return r;
}

void JitterBuffer::set_min_delay(int ms) {
  if (ms == cfg_.min_delay_ms) return;
  cfg_.min_delay_ms = ms;
  if (!transits_.empty()) update_estimate();
}

const JitterFrame* JitterBuffer::next_frame() const {
  auto it = frames_.begin();
  if (!started_ || it == frames_.end() || it->second.cng) return nullptr;
  return it->first < next_ts_ + cfg_.frame_ms / 2 ? &it->second : nullptr;
}

void JitterBuffer::played(int duration_ms) {
  if (duration_ms > cfg_.frame_ms) next_ts_ += duration_ms - cfg_.frame_ms;
}

void JitterBuffer::reset() {
  frames_.clear();
  missing_.clear();
  recent_.clear();
  lost_ts_.clear();
  silent_ = false;
  started_ = false;
  in_cng_ = false;
}

JitterBuffer::Stats JitterBuffer::stats() const {
  Stats s = stats_;
  s.jitter_ms = static_cast<int>(std::lround(jitter_));
  s.delay_ms = started_ ? static_cast<int>(offset_ - min_transit_) : 0;
  return s;
}

}  // namespace kalvane::media
