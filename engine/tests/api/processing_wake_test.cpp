// The processing thread sleeps until the engine's next deadline instead of
// polling: the deadline comes from the calls' and registrations' own timers,
// with time passed in.
#include <gtest/gtest.h>

#include "api/engine.h"
#include "iaxc.h"
#include "protocol/frame.h"
#include "transport/udp_socket.h"

namespace kalvane::api {
namespace {

TEST(ProcessingWake, PollTimeoutFromTheNextDeadline) {
  struct Case {
    Millis next, now;
    int timeout;
  } cases[] = {
      {session::kNever, 1000, -1},  // nothing to wait for: until woken
      {1000, 1000, 0},              // due now
      {1000, 1200, 0},              // overdue
      {1250, 1000, 250},
      {1000 + 3600000, 1000, 3600000},
      {std::numeric_limits<Millis>::max() - 1, 0, std::numeric_limits<int>::max()},
  };
  for (const Case& c : cases) EXPECT_EQ(poll_timeout(c.next, c.now), c.timeout) << c.next;
}

// Counts the registration requests that reach a server that never answers.
int requests_waiting(transport::UdpSocket& server) {
  int n = 0;
  uint8_t buf[2048];
  while (auto size = server.receive_from(buf, sizeof buf, nullptr)) {
    auto f = proto::decode_full(buf, *size);
    if (f && f->type == proto::frame_type::kIax && f->subclass == proto::iax_subclass::kRegReq) ++n;
  }
  return n;
}

TEST(ProcessingWake, EngineSleepsUntilItsRetransmissionsAreDue) {
  transport::UdpSocket server;
  transport::UdpSocket::Options o;
  o.preferred_port = 0;
  o.local_address = transport::SocketAddress::loopback_v4(0);
  ASSERT_TRUE(server.open(o));

  EventQueue events;
  Engine engine(events, 1);
  ASSERT_EQ(engine.open(IAXC_AUDIO_FILE, 0), 0);
  EXPECT_EQ(engine.next_wake(), session::kNever) << "an idle engine has no deadline";

  const Millis before = monotonic_ms();
  ASSERT_GT(engine.add_registration("alice", "secret",
                                    "127.0.0.1:" + std::to_string(server.local_port())),
            0);
  Millis due = engine.next_wake();
  ASSERT_NE(due, session::kNever);
  EXPECT_GT(due, before) << "the first request is out; its retransmission is later";
  ASSERT_TRUE(server.poll(10000).readable);
  EXPECT_EQ(requests_waiting(server), 1);

  // Just before each deadline nothing is sent and the deadline stays; at it
  // the request goes again and the next deadline is later still.
  for (int round = 0; round < 3; ++round) {
    engine.process(due - 1);
    EXPECT_EQ(engine.next_wake(), due);
    EXPECT_GT(poll_timeout(engine.next_wake(), due - 1), 0);
    engine.process(due);
    const Millis next = engine.next_wake();
    EXPECT_GT(next - due, 0) << "round " << round;
    ASSERT_TRUE(server.poll(10000).readable) << "round " << round;
    EXPECT_EQ(requests_waiting(server), 1) << "round " << round;
    due = next;
  }
  engine.media().close();
}

}  // namespace
}  // namespace kalvane::api
