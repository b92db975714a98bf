#include "session/channel.h"

#include <algorithm>

#include "protocol/seq.h"

namespace kalvane::session {

using proto::FullFrame;
namespace sub = proto::iax_subclass;

bool is_unsequenced(const FullFrame& f) {
  if (f.type != proto::frame_type::kIax) return false;
  switch (f.subclass) {
    case sub::kAck:
    case sub::kInval:
    case sub::kVnak:
    case sub::kTxCnt:
    case sub::kTxAcc:
      return true;
    default:
      return false;
  }
}

// The origin is rounded down to a multiple of 20 ms: 1234 becomes 1220, so elapsed(1234) is 14.
Channel::Channel(uint16_t local_call, Millis origin, RetryPolicy policy)
    : local_call_(local_call), origin_(origin - origin % 20), policy_(policy) {}

uint32_t Channel::elapsed(Millis now) const {
  return now > origin_ ? static_cast<uint32_t>(now - origin_) : 0;
}

uint32_t Channel::next_timestamp(Millis now) {
  uint32_t ts = elapsed(now);
  // Frames sent in the same millisecond still get rising stamps: 500, then 503, then 506.
  if (sent_any_ && ts <= last_timestamp_) ts = last_timestamp_ + 3;
  last_timestamp_ = ts;
  sent_any_ = true;
  return ts;
}

FullFrame Channel::header(uint8_t type, uint64_t subclass, uint32_t ts) const {
  return proto::make_full_frame(local_call_, peer_call_, ts, oseqno_, iseqno_, type, subclass);
}

void Channel::send(uint8_t type, uint64_t subclass, std::vector<uint8_t> payload, Millis now,
                   Datagrams& out, std::optional<uint32_t> timestamp) {
  uint32_t ts;
  if (timestamp) {
    ts = *timestamp;
    // An explicit stamp is sent as given, but last_timestamp_ only moves forward, so later clock
    // stamps stay above the highest one sent.
    if (!sent_any_ || ts > last_timestamp_) last_timestamp_ = ts;
    sent_any_ = true;
  } else {
    ts = next_timestamp(now);
  }
  FullFrame f = header(type, subclass, ts);
  f.payload = std::move(payload);
  // The increment must follow header, which reads oseqno_ for this frame; after 255 the counter
  // wraps to 0.
  ++oseqno_;
  out.push_back(proto::encode_full(f));
  Millis interval = initial_interval();
  pending_.push_back(Pending{std::move(f), now + interval, interval, 1});
}

void Channel::send_iax(uint64_t subclass, const proto::IeList& ies, Millis now, Datagrams& out,
                       Expect expect) {
  send(proto::frame_type::kIax, subclass, proto::encode_ies(ies), now, out);
  pending_.back().wants_answer = expect == Expect::kAnswer;
}

void Channel::send_ack(const FullFrame& frame, Datagrams& out) const {
  FullFrame ack = header(proto::frame_type::kIax, sub::kAck, frame.timestamp);
  // The destination comes from the frame itself, so an ACK can go out before peer_call_ is known.
  ack.dest_call = frame.source_call;
  out.push_back(proto::encode_full(ack));
}

void Channel::send_vnak(Millis now, Datagrams& out) {
  if (now - last_vnak_ < kVnakSpacing) return;
  last_vnak_ = now;
  FullFrame vnak = header(proto::frame_type::kIax, sub::kVnak, elapsed(now));
  out.push_back(proto::encode_full(vnak));
}

void Channel::acknowledge_before(uint8_t iseqno, bool answered) {
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                [iseqno, answered](Pending& p) {
                                  if (!proto::seq_before(p.frame.oseqno, iseqno)) return false;
                                  if (answered || !p.wants_answer) return true;
                                  p.acknowledged = true;
                                  return false;
                                }),
                 pending_.end());
}

bool Channel::all_acknowledged() const {
  return std::all_of(pending_.begin(), pending_.end(),
                     [](const Pending& p) { return p.acknowledged; });
}

bool Channel::acknowledged_unanswered() const {
  return std::any_of(pending_.begin(), pending_.end(),
                     [](const Pending& p) { return p.acknowledged; });
}

void Channel::stop_waiting_for_answers() {
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                [](const Pending& p) { return p.acknowledged; }),
                 pending_.end());
  for (Pending& p : pending_) p.wants_answer = false;
}

Channel::Verdict Channel::receive(const FullFrame& f, Millis now, Datagrams& out) {
  if (is_unsequenced(f)) {
    if (f.subclass == sub::kInval) return Verdict::kProcess;
    acknowledge_before(f.iseqno, false);
    if (f.subclass == sub::kVnak) {
      // An answer to a request, not a timeout: it spends none of the frame's
      // transmissions and leaves its timer alone.
      for (Pending& p : pending_) {
        if (!proto::seq_before(p.frame.oseqno, f.iseqno)) resend(p, out);
      }
      return Verdict::kDrop;
    }
    return f.subclass == sub::kAck ? Verdict::kDrop : Verdict::kProcess;
  }
  // A replay is not the peer's: it says nothing, and gets no answer.
  if (replayed(f)) return Verdict::kDrop;
  // Whatever its own fate, the frame says what the peer has received.
  acknowledge_before(f.iseqno, true);
  last_received_ts_ = f.timestamp;
  received_any_ = true;
  if (f.oseqno == iseqno_) {
    remember(f);
    ++iseqno_;
    if (peer_call_ == 0 && f.source_call != 0) peer_call_ = f.source_call;
    send_ack(f, out);
    return Verdict::kProcess;
  }
  if (proto::seq_already_seen(f.oseqno, iseqno_)) {
    send_ack(f, out);  // our ACK was lost: say it again
  } else {
    send_vnak(now, out);  // a gap: ask for what is missing
  }
  return Verdict::kDrop;
}

bool Channel::receive_malformed(const FullFrame& f, Millis now, Datagrams& out) {
  if (is_unsequenced(f) || (f.type == proto::frame_type::kIax && f.subclass == sub::kCallToken)) {
    return false;
  }
  return receive(f, now, out) == Verdict::kProcess;
}

void Channel::resend(Pending& p, Datagrams& out) {
  p.frame.retransmitted = true;
  // A resend keeps its own number and timestamp but reports what we have received by now, and the
  // peer's call number, which may have been unknown at first.
  p.frame.iseqno = iseqno_;
  p.frame.dest_call = peer_call_;
  out.push_back(proto::encode_full(p.frame));
}

void Channel::retransmit(Pending& p, Millis now, Datagrams& out) {
  resend(p, out);
  ++p.transmissions;
  // With the default policy a frame goes out at 0, 1, 3, 7 and 15 s; the last wait is capped at 8
  // s, so poll gives up at 23 s.
  p.interval = std::min(p.interval * 2, policy_.max_interval);
  p.due = now + p.interval;
}

bool Channel::poll(Millis now, Datagrams& out) {
  for (Pending& p : pending_) {
    if (p.due > now) continue;
    if (p.transmissions >= policy_.transmissions) return false;
    retransmit(p, now, out);
  }
  return true;
}

Millis Channel::next_wake() const {
  Millis wake = kNever;
  for (const Pending& p : pending_) wake = std::min(wake, p.due);
  return wake;
}

void Channel::restart() {
  oseqno_ = 0;
  iseqno_ = 0;
  peer_call_ = 0;
  pending_.clear();
  taken_.clear();
  taken_count_ = 0;
}

namespace {
bool echoes_our_clock(const FullFrame& f) {
  return f.type == proto::frame_type::kIax &&
         (f.subclass == sub::kPong || f.subclass == sub::kLagRp);
}
}  // namespace

void Channel::remember(const FullFrame& f) {
  if (!guard_replays_) return;
  if (taken_.size() < kReplayWindow) taken_.resize(kReplayWindow);
  Taken& slot = taken_[taken_count_ % kReplayWindow];
  if (taken_count_ >= kReplayWindow) floor_ts_ = slot.timestamp;
  slot = Taken{f.timestamp, f.type, f.subclass};
  ++taken_count_;
}

bool Channel::replayed(const FullFrame& f) const {
  if (!guard_replays_ || taken_count_ == 0) return false;
  // The frames taken with this sequence number, newest first: index n went
  // with sequence number n mod 256.
  const uint64_t back = static_cast<uint8_t>(iseqno_ - 1 - f.oseqno);
  if (back >= taken_count_) return false;
  const uint64_t window = std::min<uint64_t>(taken_count_, kReplayWindow);
  for (uint64_t age = back; age < window; age += 256) {
    const Taken& t = taken_[(taken_count_ - 1 - age) % kReplayWindow];
    if (t.timestamp != f.timestamp || t.type != f.type || t.subclass != f.subclass) continue;
    // A repeat of a recent frame is a retransmission (our ACK was lost); a
    // copy of one from before the sequence numbers came round is not.
    return age >= 128;
  }
  // Older than the window: its timestamp gives it away. Ten seconds of room
  // for the peer's voice timestamps, which follow the media, not its clock.
  constexpr uint32_t kSlack = 10000;
  return taken_count_ > kReplayWindow && !echoes_our_clock(f) &&
         static_cast<int32_t>(f.timestamp + kSlack - floor_ts_) < 0;
}

bool Channel::plausible(const FullFrame& f) const {
  constexpr uint8_t kSeqWindow = 64;
  constexpr uint32_t kTsWindow = 600000;  // ten minutes either way
  // It acknowledges nothing we never sent, and not far behind.
  if (static_cast<uint8_t>(oseqno_ - f.iseqno) > kSeqWindow) return false;
  if (!is_unsequenced(f) && static_cast<uint8_t>(f.oseqno - iseqno_) > kSeqWindow &&
      static_cast<uint8_t>(iseqno_ - f.oseqno) > kSeqWindow) {
    return false;
  }
  auto near = [&f](uint32_t ts) {
    return f.timestamp - ts < kTsWindow || ts - f.timestamp < kTsWindow;
  };
  // Its own clock, or an echo of ours (ACK, PONG, LAGRP).
  return (received_any_ && near(last_received_ts_)) || (sent_any_ && near(last_timestamp_)) ||
         (!received_any_ && !sent_any_);
}

// Clamped at zero because a negative rtt_ means that nothing has been measured.
void Channel::set_round_trip(Millis rtt) { rtt_ = std::max<Millis>(rtt, 0); }

Millis Channel::initial_interval() const {
  if (rtt_ < 0) return policy_.first_interval;
  // With the default policy, 50 ms gives 200, 300 ms gives 600 and 5000 ms gives 8000.
  return std::clamp(2 * rtt_, policy_.min_interval, policy_.max_interval);
}

}  // namespace kalvane::session
