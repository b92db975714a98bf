// The processing thread sleeps until the engine's next deadline instead of
// polling: the deadline comes from the calls' and registrations' own timers,
// with time passed in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

namespace kalvane::api {
namespace {

size_t file_size(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

// Waits (bounded) until the file has not grown for `quiet_ms`; its size then.
std::optional<size_t> wait_until_still(const std::string& path, int quiet_ms) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  size_t last = file_size(path);
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const size_t now = file_size(path);
    if (now != last) {
      last = now;
      since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(quiet_ms)) {
      return last;
    }
  }
  return std::nullopt;
}

TEST(ProcessingWake, IdleEngineStopsItsMediaClockAndASoundStartsIt) {
  char tmpl[] = "/tmp/kalvane-wake-XXXXXX";
  const std::string out = std::string(mkdtemp(tmpl)) + "/out.raw";
  setenv("KALVANE_AUDIO_DRIVER", "file", 1);
  setenv("KALVANE_AUDIO_OUT", out.c_str(), 1);
  iaxc_set_preferred_source_udp_port(0);
  ASSERT_EQ(iaxc_initialize(IAXC_AUDIO_FILE, 1), 0);
  ASSERT_EQ(iaxc_start_processing_thread(), 0);
  // A clock that never rests writes 8000 samples a second for ever.
  const auto rested = wait_until_still(out, 1500);
  ASSERT_TRUE(rested) << "the output kept growing: the media clock never rests";

  std::vector<short> beep(1600, 1000);
  iaxc_sound b{beep.data(), 1600, 0, 0, 0, 0, 0, nullptr};
  ASSERT_GT(iaxc_play_sound(&b, 0), 0);
  const auto after = wait_until_still(out, 1500);
  ASSERT_TRUE(after) << "the clock did not rest again after the sound";
  EXPECT_GE(*after, *rested + 1600 * sizeof(short)) << "the sound was played whole";
  iaxc_shutdown();
  unsetenv("KALVANE_AUDIO_OUT");
  setenv("KALVANE_AUDIO_DRIVER", "null", 1);
}

}  // namespace
}  // namespace kalvane::api
