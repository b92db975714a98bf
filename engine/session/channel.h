// Reliable delivery of full frames for one call number: sequence numbers,
// acknowledgements (explicit and implicit), VNAK, retransmission with backoff
// and the call's timestamp clock. No sockets: frames to send are appended to
// an output list, time is passed in.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

#include "protocol/frame.h"
#include "protocol/ies.h"

namespace kalvane::session {

using Millis = int64_t;  // monotonic milliseconds
using Datagram = std::vector<uint8_t>;
using Datagrams = std::vector<Datagram>;

inline constexpr Millis kNever = std::numeric_limits<Millis>::max();

struct RetryPolicy {
  Millis first_interval = 1000;  // used until a round trip has been measured
  Millis min_interval = 200;
  Millis max_interval = 8000;
  int transmissions = 5;  // original plus four resends
};

class Channel {
 public:
  Channel(uint16_t local_call, Millis origin, RetryPolicy policy = {});

  uint16_t local_call() const { return local_call_; }
  uint16_t peer_call() const { return peer_call_; }
  void set_peer_call(uint16_t call) { peer_call_ = call; }

  // Milliseconds since the call's origin, strictly increasing over the full
  // frames this channel sends.
  uint32_t next_timestamp(Millis now);
  uint32_t elapsed(Millis now) const;

  // Sends a reliable (sequenced, retransmitted) full frame. `timestamp`
  // overrides the clock (voice frames carry their media time).
  void send(uint8_t type, uint64_t subclass, std::vector<uint8_t> payload, Millis now,
            Datagrams& out, std::optional<uint32_t> timestamp = std::nullopt);
  // A request that wants an answer (NEW, AUTHREP, REGREQ): a bare ACK does
  // not settle it. It is retransmitted as if lost until a frame of the
  // peer's own comes (which acknowledges it in its ISeqno), and poll() gives
  // up on it like on any other frame.
  enum class Expect { kAck, kAnswer };
  void send_iax(uint64_t subclass, const proto::IeList& ies, Millis now, Datagrams& out,
                Expect expect = Expect::kAck);

  // Unsequenced replies. VNAKs go at most every kVnakSpacing: each one makes
  // the peer resend everything from the gap on.
  static constexpr Millis kVnakSpacing = 100;
  void send_ack(const proto::FullFrame& frame, Datagrams& out) const;
  void send_vnak(Millis now, Datagrams& out);

  enum class Verdict {
    kProcess,  // new, in order: act on it
    kDrop,     // consumed here (ACK, VNAK), duplicate or out of order
  };
  // Sequence check and acknowledgement bookkeeping for a received frame that
  // belongs to this channel. Sends the ACK (or VNAK) the frame calls for.
  Verdict receive(const proto::FullFrame& frame, Millis now, Datagrams& out);
  // For a frame whose information elements do not parse. It arrived whole
  // (the datagram decoded), so every repeat would be just as broken: it
  // takes its place in the sequence and is acknowledged like any other, and
  // its content goes unused. CALLTOKEN and the unsequenced frames are never
  // acknowledged. True when it was new, in order.
  bool receive_malformed(const proto::FullFrame& frame, Millis now, Datagrams& out);

  // Whether a frame could be the peer's on this channel: sequence numbers
  // near ours and a timestamp near the call's. Without integrity protection
  // this is how a frame decrypted with the wrong key is told from a real one.
  bool plausible(const proto::FullFrame& frame) const;

  // Resends what is due. False when a frame has used up its transmissions.
  bool poll(Millis now, Datagrams& out);
  Millis next_wake() const;
  // Nothing waits for an ACK (a request acknowledged but unanswered counts
  // as acknowledged).
  bool all_acknowledged() const;
  // A request was acknowledged and its answer has not come.
  bool acknowledged_unanswered() const;
  // No answer is waited for any more (the exchange is over): only ACKs count.
  void stop_waiting_for_answers();

  // From now on, refuses a frame recorded earlier and sent again (an
  // encrypted call: its frames cannot be forged, only replayed). Without
  // this, a copy sent once the 8-bit sequence number has come round passes
  // as the next frame, and the genuine one is then dropped as a duplicate.
  // Remembers the last kReplayWindow frames taken (sequence number,
  // timestamp, kind); older ones are told by their timestamp.
  static constexpr size_t kReplayWindow = 1024;
  void guard_replays() { guard_replays_ = true; }

  // Starts the exchange over on the same call number (after a call token):
  // counters to zero, nothing outstanding, peer unknown.
  void restart();

  // A measured round trip; the next retransmission intervals derive from it.
  void set_round_trip(Millis rtt);
  Millis round_trip() const { return rtt_; }

 private:
  struct Pending {
    proto::FullFrame frame;
    Millis due = 0;
    Millis interval = 0;
    int transmissions = 1;
    bool wants_answer = false;
    bool acknowledged = false;  // by a bare ACK: only for frames that want an answer
  };

  // `answered`: the frame carrying iseqno is the peer's own, not an ACK.
  void acknowledge_before(uint8_t iseqno, bool answered);
  bool replayed(const proto::FullFrame& f) const;
  void remember(const proto::FullFrame& f);
  void resend(Pending& p, Datagrams& out);
  void retransmit(Pending& p, Millis now, Datagrams& out);
  Millis initial_interval() const;
  proto::FullFrame header(uint8_t type, uint64_t subclass, uint32_t ts) const;

  uint16_t local_call_;
  uint16_t peer_call_ = 0;
  Millis origin_;
  RetryPolicy policy_;
  uint8_t oseqno_ = 0;
  uint8_t iseqno_ = 0;
  uint32_t last_timestamp_ = 0;
  bool sent_any_ = false;
  uint32_t last_received_ts_ = 0;
  bool received_any_ = false;
  Millis rtt_ = -1;
  Millis last_vnak_ = -(Millis{1} << 40);  // long ago
  std::deque<Pending> pending_;

  struct Taken {
    uint32_t timestamp = 0;
    uint8_t type = 0;
    uint64_t subclass = 0;
  };
  bool guard_replays_ = false;
  std::vector<Taken> taken_;  // ring of kReplayWindow, by order of arrival
  uint64_t taken_count_ = 0;  // in-order frames taken since the (re)start
  uint32_t floor_ts_ = 0;     // of the frame that last left the ring
};

// True for the IAX subclasses that are not sequenced: they consume no
// sequence number and are never acknowledged.
bool is_unsequenced(const proto::FullFrame& frame);

}  // namespace kalvane::session
