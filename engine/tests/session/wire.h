// Test helpers: decode what a session sent and build what the far end sends,
// keeping the far end's sequence numbers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/frame.h"
#include "protocol/ies.h"
#include "session/channel.h"

namespace kalvane::session::testing {

inline proto::FullFrame full(const Datagram& d) {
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

// The far end of one exchange: its call number, its counters, and the
// frames it has received from us so far.
class Far {
 public:
  explicit Far(uint16_t call = 7000) : call_(call) {}

  uint16_t call() const { return call_; }

  // Takes our datagrams; returns the full frames that are not ACKs.
  std::vector<proto::FullFrame> take(Datagrams& out) {
    std::vector<proto::FullFrame> frames;
    for (const Datagram& d : out) {
      if (proto::classify(d) != proto::DatagramKind::kFull) continue;
      proto::FullFrame f = full(d);
      if (our_call_ == 0) our_call_ = f.source_call;
      if (!is_unsequenced(f) && f.oseqno == iseqno_) ++iseqno_;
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
    if (!is_unsequenced(f)) ++oseqno_;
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

}  // namespace kalvane::session::testing
