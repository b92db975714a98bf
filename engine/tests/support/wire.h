// Helpers for tests that check what the session and the engine put on the
// wire: decode the datagrams they produced and build the frames a server or
// the far end of a call would send, keeping the far end's counters.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "protocol/ies.h"
#include "session/channel.h"

namespace kalvane::wire {

namespace sub = proto::iax_subclass;
namespace ctl = proto::control_subclass;
namespace ft = proto::frame_type;
namespace ie = proto::ie;
using Bytes = std::vector<uint8_t>;

inline proto::FullFrame full(const Bytes& d) {
  auto f = proto::decode_full(d);
  EXPECT_TRUE(f.has_value()) << "not a full frame";
  return f.value_or(proto::FullFrame{});
}

inline proto::IeList ies(const proto::FullFrame& f) {
  return proto::decode_ies(f.payload).value_or(proto::IeList{});
}

inline bool is_iax(const proto::FullFrame& f, uint64_t subclass) {
  return f.type == proto::frame_type::kIax && f.subclass == subclass;
}

// A datagram the session sent, decoded.
struct Sent {
  Bytes bytes;
  proto::DatagramKind kind = proto::DatagramKind::kMalformed;
  std::optional<proto::FullFrame> full;
  std::optional<proto::MiniFrame> mini;
  std::optional<proto::IeList> ies;  // IAX frames only

  bool is_iax(uint64_t subclass) const { return full && wire::is_iax(*full, subclass); }
  bool is(uint8_t type, uint64_t subclass) const {
    return full && full->type == type && full->subclass == subclass;
  }
};

inline Sent decode_sent(const Bytes& bytes) {
  Sent s;
  s.bytes = bytes;
  s.kind = proto::classify(bytes);
  if (s.kind == proto::DatagramKind::kFull) {
    s.full = proto::decode_full(bytes);
    if (s.full && s.full->type == proto::frame_type::kIax)
      s.ies = proto::decode_ies(s.full->payload);
  } else if (s.kind == proto::DatagramKind::kMini) {
    s.mini = proto::decode_mini(bytes);
  }
  return s;
}

// Records datagrams; take() hands over what came since the last take().
class Recorder {
 public:
  void record(const Bytes& bytes) { sent_.push_back(decode_sent(bytes)); }
  std::vector<Sent> take() {
    std::vector<Sent> out;
    out.swap(sent_);
    return out;
  }

 private:
  std::vector<Sent> sent_;
};

// The first frame of `subclass` among `sent`, or null.
inline const Sent* find_iax(const std::vector<Sent>& sent, uint64_t subclass) {
  for (const auto& s : sent) {
    if (s.is_iax(subclass)) return &s;
  }
  return nullptr;
}

inline size_t count_iax(const std::vector<Sent>& sent, uint64_t subclass) {
  size_t n = 0;
  for (const auto& s : sent) n += s.is_iax(subclass) ? 1 : 0;
  return n;
}

// A full frame as a server would send it.
inline proto::FullFrame server_frame(uint16_t source, uint16_t dest, uint32_t ts, uint8_t oseqno,
                                     uint8_t iseqno, uint8_t type, uint64_t subclass,
                                     const proto::IeList& ies = {}) {
  return proto::make_full_frame(source, dest, ts, oseqno, iseqno, type, subclass,
                                proto::encode_ies(ies));
}

inline proto::FullFrame server_iax(uint16_t source, uint16_t dest, uint32_t ts, uint8_t oseqno,
                                   uint8_t iseqno, uint64_t subclass,
                                   const proto::IeList& ies = {}) {
  return server_frame(source, dest, ts, oseqno, iseqno, proto::frame_type::kIax, subclass, ies);
}

// The full frames in `sent` other than ACKs (the requests and answers);
// empties it.
inline std::vector<proto::FullFrame> take_non_acks(std::vector<Bytes>& sent) {
  std::vector<proto::FullFrame> frames;
  for (const Bytes& d : sent) {
    if (proto::classify(d) != proto::DatagramKind::kFull) continue;
    proto::FullFrame f = full(d);
    if (!is_iax(f, proto::iax_subclass::kAck)) frames.push_back(std::move(f));
  }
  sent.clear();
  return frames;
}

// What a server that checks call tokens sends before it keeps any state:
// from call 1, the request's timestamp echoed, unsequenced.
inline proto::FullFrame call_token_for(const proto::FullFrame& request, const std::string& token) {
  return server_iax(1, request.source_call, request.timestamp, 0, 1,
                    proto::iax_subclass::kCallToken,
                    proto::IeList().add_string(proto::ie::kCallToken, token));
}
// Its refusal of a request whose token is stale or unknown: no elements.
inline proto::FullFrame apathetic_refusal(const proto::FullFrame& request, uint64_t subclass) {
  return server_iax(1, request.source_call, request.timestamp, 0, 1, subclass);
}

// Checks an ACK against the frame it answers: echoed timestamp, addressed to
// the sender's call number, from ours, our current out counter, and the next
// number we expect.
inline void expect_ack_of(const Sent& ack, const proto::FullFrame& acked, uint16_t our_call,
                          uint8_t our_oseqno, uint8_t next_expected) {
  ASSERT_TRUE(ack.is_iax(proto::iax_subclass::kAck));
  EXPECT_EQ(ack.full->timestamp, acked.timestamp);
  EXPECT_EQ(ack.full->dest_call, acked.source_call);
  EXPECT_EQ(ack.full->source_call, our_call);
  EXPECT_EQ(ack.full->oseqno, our_oseqno);
  EXPECT_EQ(ack.full->iseqno, next_expected);
  EXPECT_TRUE(ack.full->payload.empty());
}

// The element ids of `ies` in order.
inline std::vector<uint8_t> ids_of(const proto::IeList& ies) {
  std::vector<uint8_t> ids;
  for (const auto& e : ies.items()) ids.push_back(e.id);
  return ids;
}

// The far end of one exchange: its call number, its counters, and the
// frames it has received from us so far.
class Far {
 public:
  explicit Far(uint16_t call = 7000) : call_(call) {}

  uint16_t call() const { return call_; }

  // Takes our datagrams; returns the full frames that are not ACKs.
  std::vector<proto::FullFrame> take(std::vector<Bytes>& out) {
    std::vector<proto::FullFrame> frames;
    for (const Bytes& d : out) {
      if (proto::classify(d) != proto::DatagramKind::kFull) continue;
      proto::FullFrame f = full(d);
      if (our_call_ == 0) our_call_ = f.source_call;
      if (!session::is_unsequenced(f) && f.oseqno == iseqno_) ++iseqno_;
      if (!is_iax(f, proto::iax_subclass::kAck)) frames.push_back(f);
    }
    out.clear();
    return frames;
  }

  proto::FullFrame make(uint8_t type, uint64_t subclass, const proto::IeList& list = {},
                        uint32_t ts = 0) {
    proto::FullFrame f =
        proto::make_full_frame(call_, our_call_, ts ? ts : (last_ts_ += 10), oseqno_, iseqno_, type,
                               subclass, proto::encode_ies(list));
    if (!session::is_unsequenced(f)) ++oseqno_;
    return f;
  }
  proto::FullFrame iax(uint64_t subclass, const proto::IeList& list = {}) {
    return make(proto::frame_type::kIax, subclass, list);
  }
  void set_our_call(uint16_t c) { our_call_ = c; }
  void reset_counters() { oseqno_ = iseqno_ = 0; }

 private:
  uint16_t call_;
  uint16_t our_call_ = 0;
  uint8_t oseqno_ = 0;
  uint8_t iseqno_ = 0;
  uint32_t last_ts_ = 0;
};

}  // namespace kalvane::wire
