// A call's media side on the wire: voice and comfort noise out (full and
// mini frames on a 20 ms grid), voice in, and the quality reports.
#include <algorithm>

#include "protocol/seq.h"
#include "session/call.h"
#include "session/formats.h"

namespace kalvane::session {

namespace ft = proto::frame_type;
using proto::IeList;

namespace {
constexpr uint32_t kVoiceFrameMs = 20;
constexpr uint32_t kMaxVoiceDrift = 160;  // beyond this the stamps go back to the clock

uint32_t round_up(uint32_t ms, uint32_t step) { return (ms + step - 1) / step * step; }
}  // namespace

void Call::on_voice(int format, uint32_t timestamp, const std::vector<uint8_t>& payload) {
  if (!accepted()) return;
  listener_.voice(format, timestamp, payload.data(), payload.size());
}

void Call::on_mini(const proto::MiniFrame& m, Millis) {
  if (!accepted() || ended()) return;  // no format yet: nothing to decode it with
  const int format = rx_format_ ? rx_format_ : format_;
  rx_timestamp_ = proto::expand_timestamp(rx_timestamp_, m.timestamp);
  listener_.voice(format, rx_timestamp_, m.payload.data(), m.payload.size());
}

void Call::send_voice(int format, const uint8_t* data, size_t size, bool cng, Millis now) {
  // Nothing of the microphone leaves before the call is answered.
  if (ended() || !answered() || peer_quelched_) return;
  if (security_.required() && !cipher_) return;  // never the voice in the clear
  const uint32_t clock = channel_.elapsed(now);
  uint32_t ts = tx_started_ ? tx_timestamp_ + kVoiceFrameMs : round_up(clock, kVoiceFrameMs);
  // After comfort noise the clock restarts the stamps, never behind the noise.
  if (!tx_started_ && tx_timestamp_ != 0) ts = std::max(ts, tx_timestamp_ + kVoiceFrameMs);
  const int64_t drift = static_cast<int64_t>(ts) - static_cast<int64_t>(clock);
  bool resync = false;
  if (drift > kMaxVoiceDrift || drift < -static_cast<int64_t>(kMaxVoiceDrift)) {
    // The audio stalled or ran ahead: back to the clock, with a full frame
    // so the far end need not guess across the jump.
    ts = std::max(round_up(clock, kVoiceFrameMs), tx_started_ ? tx_timestamp_ + kVoiceFrameMs : 0);
    resync = true;
  }
  Datagrams out;
  if (cng) {
    const uint8_t level = size > 0 ? static_cast<uint8_t>(data[0] & 0x7F) : 0;
    std::vector<uint8_t> rest;
    if (size > 1) rest.assign(data + 1, data + size);
    channel_.send(ft::kCng, level, std::move(rest), now, out, ts);
    tx_started_ = false;  // voice after silence starts again with a full frame
    tx_timestamp_ = ts;
    flush(out);
    return;
  }
  const bool full =
      !tx_started_ || resync || format != tx_format_ || (ts >> 16) != (tx_timestamp_ >> 16);
  if (full) {
    channel_.send(ft::kVoice, to_wire(format), std::vector<uint8_t>(data, data + size), now, out,
                  ts);
  } else {
    proto::MiniFrame m;
    m.source_call = channel_.local_call();
    m.timestamp = static_cast<uint16_t>(ts & 0xFFFF);
    m.payload.assign(data, data + size);
    out.push_back(proto::encode_mini(m));
  }
  tx_started_ = true;
  tx_format_ = format;
  tx_timestamp_ = ts;
  flush(out);
}

IeList Call::receive_report() const {
  const proto::ReceiveReport r = proto::report_of(listener_.receive_stats());
  IeList ies;
  ies.add_u32(proto::ie::kRrJitter, static_cast<uint32_t>(std::max(r.jitter_ms, 0)));
  ies.add_u32(proto::ie::kRrLoss, (static_cast<uint32_t>(r.loss_percent) << 24) |
                                      (static_cast<uint32_t>(std::max(r.lost, 0)) & 0xFFFFFF));
  ies.add_u32(proto::ie::kRrPkts, static_cast<uint32_t>(std::max(r.packets, 0)));
  ies.add_u16(proto::ie::kRrDelay, static_cast<uint16_t>(std::clamp(r.delay_ms, 0, 0xFFFF)));
  ies.add_u32(proto::ie::kRrDropped, static_cast<uint32_t>(std::max(r.dropped, 0)));
  ies.add_u32(proto::ie::kRrOoo, static_cast<uint32_t>(std::max(r.out_of_order, 0)));
  return ies;
}

void Call::take_remote_report(const IeList& ies) {
  if (!ies.has(proto::ie::kRrPkts)) return;  // a bare PING or PONG reports nothing
  const uint32_t loss = ies.get_u32(proto::ie::kRrLoss).value_or(0);
  proto::ReceiveReport& r = remote_report_;
  r.jitter_ms = static_cast<int>(ies.get_u32(proto::ie::kRrJitter).value_or(0));
  r.loss_percent = static_cast<int>(loss >> 24);
  r.lost = static_cast<int>(loss & 0xFFFFFF);
  r.packets = static_cast<int>(ies.get_u32(proto::ie::kRrPkts).value_or(0));
  r.delay_ms = ies.get_u16(proto::ie::kRrDelay).value_or(0);
  r.dropped = static_cast<int>(ies.get_u32(proto::ie::kRrDropped).value_or(0));
  r.out_of_order = static_cast<int>(ies.get_u32(proto::ie::kRrOoo).value_or(0));
}

void Call::measure(uint32_t echoed, Millis now) {
  const uint32_t elapsed = channel_.elapsed(now);
  if (elapsed < echoed || elapsed - echoed > 60000) return;  // not an echo of ours
  rtt_ms_ = static_cast<int>(elapsed - echoed);
  channel_.set_round_trip(rtt_ms_);
}

void Call::report(Millis now) {
  listener_.netstat({rtt_ms_, proto::report_of(listener_.receive_stats()), remote_report_});
  next_report_ = now + kReportInterval;
}

}  // namespace kalvane::session
