#include "media/call_media.h"

#include <algorithm>
#include <optional>

namespace kalvane::media {
namespace {

constexpr int kMaxConcealed = 10;       // then silence, without asking the decoder
constexpr int kLossWindowFrames = 100;  // 2 s of playout per loss estimate

}  // namespace

CallMedia::CallMedia(int format, const SpeexSettings& speex)
    : format_(format), rate_(codec_rate(format)), n_(frame_samples(rate_)), speex_(speex) {
  if (const CodecInfo* c = find_codec(format)) {
    enc_ = c->make_encoder(speex);
    dec_ = c->make_decoder(speex);
    rx_format_ = dec_format_ = format;
  }
}

void CallMedia::receive(int format, uint32_t ts, const uint8_t* data, size_t len, int64_t now_ms) {
  std::lock_guard<std::mutex> g(lock_);
  if (format != rx_format_) {
    // The far end changed its codec (the media thread makes the decoder).
    // One of another rate would need the call's whole audio path rebuilt:
    // such frames are not played.
    const CodecInfo* c = find_codec(format);
    if (!c) return;
    if (c->rate != rate_) {
      ++ignored_;
      return;
    }
    rx_format_ = format;
  }
  jb_.put(JitterFrame{std::vector<uint8_t>(data, data + len)}, ts, now_ms);
}

void CallMedia::receive_cng(uint32_t ts, int level, int64_t now_ms) {
  std::lock_guard<std::mutex> g(lock_);
  JitterFrame f;
  f.cng = true;
  f.level = level;
  jb_.put(std::move(f), ts, now_ms);
}

void CallMedia::count_ignored() {
  std::lock_guard<std::mutex> g(lock_);
  ++ignored_;
}

size_t CallMedia::encode(const int16_t* pcm, uint8_t* out, size_t cap) {
  if (!enc_) return 0;
  const int loss = loss_pct_.load();
  if (loss != loss_told_) {
    enc_->set_expected_loss(loss);
    loss_told_ = loss;
  }
  return enc_->encode(pcm, out, cap);
}

void CallMedia::set_dtx(bool on) {
  if (on == dtx_ || !enc_) return;
  enc_->set_dtx(on);
  dtx_ = on;
}

void CallMedia::measure_loss() {
  if (++window_frames_ < kLossWindowFrames) return;
  std::lock_guard<std::mutex> g(lock_);
  const JitterBuffer::Stats s = jb_.stats();
  const int packets = s.packets - window_packets_, lost = s.lost - window_lost_;
  const int pct = packets + lost > 0 ? lost * 100 / (packets + lost) : 0;
  loss_pct_ = pct;
  // Redundancy helps only when the frame after a lost one has arrived by the
  // time the lost one is due: under loss, hold one frame more.
  if (dec_ && dec_->has_redundancy()) jb_.set_min_delay(pct > 0 ? kFrameMs + 4 : 0);
  window_packets_ = s.packets;
  window_lost_ = s.lost;
  window_frames_ = 0;
}

void CallMedia::follow_format(int format) {
  if (format == dec_format_) return;
  if (const CodecInfo* c = find_codec(format)) dec_ = c->make_decoder(speex_);
  dec_format_ = format;
}

void CallMedia::refill(int64_t now_ms) {
  AnyFrame f{};
  JitterBuffer::Result r;
  {
    std::lock_guard<std::mutex> g(lock_);
    r = jb_.get(now_ms);
    follow_format(rx_format_);
  }
  if (r.kind == JitterBuffer::Kind::Frame && r.frame.cng) {
    noise_.set_level(r.frame.level);
    noise_on_ = true;
  } else if (r.kind == JitterBuffer::Kind::Frame) {
    const size_t before = pending_.size();
    if (dec_ && dec_->decode(r.frame.data.data(), r.frame.data.size(), pending_)) {
      std::lock_guard<std::mutex> g(lock_);
      jb_.played(static_cast<int>((pending_.size() - before) * 1000 / rate_));
      noise_on_ = false;
      heard_ = true;
      concealed_ = 0;
      return;
    }
    r.kind = JitterBuffer::Kind::Lost;  // undecodable: treat as lost
  }
  // The frame after a lost one, copied out so that it is rebuilt unlocked.
  std::optional<std::vector<uint8_t>> next;
  if (r.kind == JitterBuffer::Kind::Lost && !noise_on_ && heard_ && dec_) {
    std::lock_guard<std::mutex> g(lock_);
    if (const JitterFrame* due = jb_.next_frame()) next = due->data;
  }
  if (noise_on_) {
    noise_.generate(f.data(), n_);
  } else if (next && dec_->recover(next->data(), next->size(), f.data())) {
    ++recovered_;
    concealed_ = 0;
  } else if (heard_ && dec_ && concealed_ < kMaxConcealed) {
    dec_->conceal(f.data());
    ++concealed_;
  }
  pending_.insert(pending_.end(), f.begin(), f.begin() + n_);
}

void CallMedia::playout(int64_t now_ms, int16_t* out) {
  std::lock_guard<std::mutex> g(play_lock_);
  for (int guard = 0; pending_.size() < n_ && guard < 4; ++guard) refill(now_ms);
  const size_t n = std::min(n_, pending_.size());
  std::copy(pending_.begin(), pending_.begin() + n, out);
  std::fill(out + n, out + n_, 0);
  pending_.erase(pending_.begin(), pending_.begin() + n);
  // Never hoard more than a few frames of decoded audio.
  if (pending_.size() > 8 * n_) pending_.erase(pending_.begin(), pending_.end() - 8 * n_);
  measure_loss();
}

void CallMedia::restart_playout() {
  std::lock_guard<std::mutex> play(play_lock_);
  std::lock_guard<std::mutex> g(lock_);
  jb_.reset();
  pending_.clear();
  noise_on_ = false;
}

ReceiveStats CallMedia::stats() const {
  std::lock_guard<std::mutex> g(lock_);
  const JitterBuffer::Stats s = jb_.stats();
  ReceiveStats r;
  r.jitter_ms = s.jitter_ms;
  r.delay_ms = s.delay_ms;
  r.packets = s.packets + ignored_;
  r.lost = s.lost;
  r.dropped = s.dropped;
  r.out_of_order = s.out_of_order;
  return r;
}

}  // namespace kalvane::media
