/*
 * Checks the Channel, which numbers a call's full frames, acknowledges those of the peer, resends
 * lost ones and sorts out duplicates, gaps and replays. Frames go in through receive, which says
 * whether the call should act on them, or are produced by send and send_iax; whatever has to leave
 * is added to the out list. That list only grows, so tests clear it before they count. Time exists
 * only as the argument passed in.
 */
#include "session/channel.h"

#include <gtest/gtest.h>

#include "tests/support/wire.h"

namespace kalvane::session {
namespace {

using proto::FullFrame;
using wire::full;
namespace sub = proto::iax_subclass;
namespace ft = proto::frame_type;

// Goes from the peer's call 900 to our call 100. The iseqno is the number the peer expects next
// from us, so it also acknowledges our frames below it.
FullFrame from_peer(uint8_t oseqno, uint8_t iseqno, uint64_t subclass = sub::kPing,
                    uint32_t ts = 500) {
  return proto::make_full_frame(900, 100, ts, oseqno, iseqno, ft::kIax, subclass);
}

TEST(Channel, InOrderFrameIsAcknowledgedWithEchoedTimestampAndNextExpected) {
  Channel ch(100, 0);
  Datagrams out;
  ch.send_iax(sub::kNew, {}, 0, out);  // our oseqno 0 -> 1
  out.clear();
  EXPECT_EQ(ch.receive(from_peer(0, 1, sub::kAccept, 777), 10, out), Channel::Verdict::kProcess);
  ASSERT_EQ(out.size(), 1u);
  const FullFrame ack = full(out[0]);
  EXPECT_TRUE(wire::is_iax(ack, sub::kAck));
  EXPECT_EQ(ack.timestamp, 777u);
  EXPECT_EQ(ack.oseqno, 1);  // our counter, not consumed
  EXPECT_EQ(ack.iseqno, 1);  // next we expect
  EXPECT_EQ(ack.dest_call, 900);
  EXPECT_EQ(ch.peer_call(), 900);
  EXPECT_TRUE(ch.all_acknowledged()) << "ISeqno 1 acknowledges our NEW";
}

TEST(Channel, DuplicatesAreAckedAgainAndGapsAskForRetransmission) {
  struct Case {
    uint8_t oseqno;
    uint64_t reply;
    const char* what;
  };
  // After frames 0 and 1 the channel expects 2. Lower numbers were already taken and are
  // acknowledged again; higher ones mean that something is missing. 100 is 98 ahead, less than
  // half of the 256 numbers, so it counts as a gap.
  const Case cases[] = {
      {0, sub::kAck, "already seen: our ACK was lost"},
      {1, sub::kAck, "the last one again"},
      {3, sub::kVnak, "one missing"},
      {100, sub::kVnak, "far ahead"},
  };
  for (const Case& c : cases) {
    Channel ch(100, 0);
    Datagrams out;
    ASSERT_EQ(ch.receive(from_peer(0, 0), 0, out), Channel::Verdict::kProcess);
    ASSERT_EQ(ch.receive(from_peer(1, 0), 0, out), Channel::Verdict::kProcess);
    out.clear();
    EXPECT_EQ(ch.receive(from_peer(c.oseqno, 0), 0, out), Channel::Verdict::kDrop) << c.what;
    ASSERT_EQ(out.size(), 1u) << c.what;
    const FullFrame reply = full(out[0]);
    EXPECT_TRUE(wire::is_iax(reply, c.reply)) << c.what;
    EXPECT_EQ(reply.iseqno, 2) << c.what;
  }
}

TEST(Channel, ABurstAfterAGapAsksOnceNotOncePerFrame) {
  Channel ch(100, 0);
  Datagrams out;
  ch.receive(from_peer(0, 0), 0, out);
  out.clear();
  for (uint8_t seq = 2; seq < 10; ++seq) ch.receive(from_peer(seq, 0), 10, out);  // 1 is lost
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(wire::is_iax(full(out[0]), sub::kVnak));
  ch.receive(from_peer(10, 0), 10 + Channel::kVnakSpacing, out);
  EXPECT_EQ(out.size(), 2u) << "asks again once the first request may have been lost";
}

TEST(Channel, VnakResendsEveryUnacknowledgedFrameFromTheAskedNumber) {
  Channel ch(100, 0);
  Datagrams out;
  for (int i = 0; i < 4; ++i) ch.send(ft::kControl, 3, {}, i * 10, out);  // oseqno 0..3
  out.clear();
  // Asking for 2 acknowledges 0 and 1 as well, so only 2 and 3 go out again. The VNAK is used up
  // here and never reaches the call.
  FullFrame vnak = from_peer(0, 2, sub::kVnak);
  EXPECT_EQ(ch.receive(vnak, 50, out), Channel::Verdict::kDrop);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(full(out[0]).oseqno, 2);
  EXPECT_EQ(full(out[1]).oseqno, 3);
  EXPECT_TRUE(full(out[0]).retransmitted);
  EXPECT_FALSE(ch.all_acknowledged());
}

TEST(Channel, RetransmitsWithGrowingIntervalsThenGivesUp) {
  // The wait doubles from 1000 to 2000 to 4000 ms and stays at that limit, so the resends come at
  // 1000, 3000, 7000 and 11000. With the first sending that makes five, and when the last wait
  // runs out at 15000 the channel gives up.
  RetryPolicy policy{1000, 200, 4000, 5};
  Channel ch(100, 0, policy);
  Datagrams out;
  ch.send_iax(sub::kNew, {}, 0, out);
  out.clear();
  std::vector<Millis> resent_at;
  Millis now = 0;
  bool alive = true;
  while (alive && now < 60000) {
    now = ch.next_wake();
    alive = ch.poll(now, out);
    if (!out.empty()) {
      EXPECT_TRUE(full(out.back()).retransmitted);
      resent_at.push_back(now);
    }
    out.clear();
  }
  EXPECT_FALSE(alive);
  EXPECT_EQ(resent_at, (std::vector<Millis>{1000, 3000, 7000, 11000}));
  EXPECT_EQ(now, 15000);
}

TEST(Channel, MeasuredRoundTripShortensTheFirstInterval) {
  Channel ch(100, 0);
  ch.set_round_trip(30);
  Datagrams out;
  ch.send_iax(sub::kPing, {}, 0, out);
  EXPECT_EQ(ch.next_wake(), 200);  // 2 x RTT, but never below the floor
}

TEST(Channel, TimestampsOfFullFramesStrictlyIncrease) {
  Channel ch(100, 40);
  Datagrams out;
  ch.send_iax(sub::kNew, {}, 40, out);
  ch.send_iax(sub::kPing, {}, 40, out);
  ch.send_iax(sub::kPing, {}, 41, out);
  // Times count from the channel's start at 40. The second frame would also get 0 and is moved to
  // 3, the third would get 1 and becomes 6, and here 540 - 40 = 500 is already higher and stays.
  ch.send_iax(sub::kPing, {}, 540, out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(full(out[0]).timestamp, 0u);
  EXPECT_EQ(full(out[1]).timestamp, 3u);
  EXPECT_EQ(full(out[2]).timestamp, 6u);
  EXPECT_EQ(full(out[3]).timestamp, 500u);
}

// An encrypted call's frames can be recorded and sent again; once the 8-bit
// sequence number has come round, a copy has the number of the next frame.
TEST(Channel, ReplaysAreRefusedAcrossTheSequenceWrapAndTheGenuineFrameIsTaken) {
  // After 261 frames the next number is 261 - 256 = 5, just what a copy of frame 5 carries; 517
  // and 1283 meet 5 and 3 after more rounds. In the last case number 44 is due and the copy has
  // 100, which would otherwise look like a gap.
  const struct {
    const char* what;
    int replayed_index;  // which earlier frame comes again
    int taken_before;    // frames taken when the copy arrives
  } cases[] = {
      {"one wrap: the copy has the next number", 5, 261},
      {"two wraps", 5, 517},
      {"a copy from beyond the window", 3, 1027 + 256},
      {"a copy of a frame 200 back", 100, 300},
  };
  for (const auto& c : cases) {
    Channel ch(100, 0);
    ch.guard_replays();
    Datagrams out;
    ch.send_iax(sub::kNew, {}, 0, out);     // our oseqno 0 -> 1
    // Left unacknowledged on purpose: the peer's frames confirm only the NEW, so
    // all_acknowledged() would show it if a replay were to confirm anything.
    ch.send_iax(sub::kHangup, {}, 1, out);  // unacknowledged: oseqno 1
    out.clear();
    auto frame = [](int n) {
      // The peer's frames acknowledge our NEW only.
      return proto::make_full_frame(900, 100, 1000 + 100 * n, static_cast<uint8_t>(n), 1, ft::kText,
                                    0);
    };
    for (int n = 0; n < c.taken_before; ++n) {
      ASSERT_EQ(ch.receive(frame(n), n, out), Channel::Verdict::kProcess) << c.what << " " << n;
    }
    out.clear();
    EXPECT_EQ(ch.receive(frame(c.replayed_index), c.taken_before, out), Channel::Verdict::kDrop)
        << c.what;
    EXPECT_TRUE(out.empty()) << c.what << ": a replay gets no answer";
    EXPECT_FALSE(ch.all_acknowledged()) << c.what << ": a replay acknowledges nothing";
    EXPECT_EQ(ch.receive(frame(c.taken_before), c.taken_before, out), Channel::Verdict::kProcess)
        << c.what << ": the genuine frame is no duplicate";
  }
}

TEST(Channel, RetransmissionsStillGetTheirAckUnderTheReplayGuard) {
  Channel ch(100, 0);
  ch.guard_replays();
  Datagrams out;
  for (int n = 0; n < 300; ++n) ch.receive(from_peer(n % 256, 0, sub::kPing, 500 + n), n, out);
  out.clear();
  // The last frame taken, n = 299, has number 43 and timestamp 799. An honest repeat of it must
  // still be acknowledged, or the peer would go on sending it.
  FullFrame again = from_peer(299 % 256, 0, sub::kPing, 799);
  again.retransmitted = true;
  EXPECT_EQ(ch.receive(again, 300, out), Channel::Verdict::kDrop);
  ASSERT_EQ(out.size(), 1u) << "our ACK was lost: it goes again";
  EXPECT_TRUE(wire::is_iax(full(out[0]), sub::kAck));
  // A plain call keeps no record: the guard is for encrypted ones.
  Channel plain(100, 0);
  // 257 frames leave number 1 due next, so without the guard the old frame 1 is taken as new
  // despite its old timestamp.
  for (int n = 0; n < 257; ++n) plain.receive(from_peer(n % 256, 0, sub::kPing, 500 + n), n, out);
  EXPECT_EQ(plain.receive(from_peer(1, 0, sub::kPing, 501), 300, out), Channel::Verdict::kProcess);
}

TEST(Channel, RestartForgetsTheExchangeButKeepsTheCallNumber) {
  Channel ch(100, 0);
  Datagrams out;
  ch.send_iax(sub::kNew, {}, 0, out);
  ch.restart();
  EXPECT_TRUE(ch.all_acknowledged());
  ch.send_iax(sub::kNew, {}, 20, out);
  const FullFrame again = full(out.back());
  EXPECT_EQ(again.source_call, 100);
  EXPECT_EQ(again.oseqno, 0);
  EXPECT_EQ(again.iseqno, 0);
  // The sequence numbers start over but the clock does not, so the peer can tell the second NEW
  // from the first by its later timestamp.
  EXPECT_GT(again.timestamp, full(out.front()).timestamp);
}

}  // namespace
}  // namespace kalvane::session
