/*
 * Exercises UdpSocket with real sockets over loopback: traffic both ways in each address family,
 * port fallback, wake-ups, and the empty, oversize and refused cases. The helpers carry the shared
 * steps: loopback() builds options, receive_one() polls before it reads, and exchange() sends one
 * datagram each way and checks the reported addresses. Sockets ask for port 0 unless a test needs
 * a taken port, so local_port() must be read after open() before a peer can send. Checks that need
 * IPv6 or dual stack are skipped where the machine lacks them.
 */
#include "transport/udp_socket.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

namespace kalvane::transport {
namespace {

constexpr int kGenerousWaitMs = 5000;  // a bound, never reached when things work

// Port 0 leaves the choice to the system. The other options keep their defaults, so a caller that
// wants no fallback must switch it off itself.
UdpSocket::Options loopback(const SocketAddress& where, uint16_t port = 0) {
  UdpSocket::Options options;
  options.preferred_port = port;
  options.local_address = where;
  return options;
}

bool ipv6_loopback_available() {
  UdpSocket probe;
  return probe.open(loopback(SocketAddress::loopback_v6(0)));
}

// Waits for and reads one datagram; empty on timeout.
std::vector<uint8_t> receive_one(UdpSocket& socket, SocketAddress* from) {
  // receive_from() does not wait for data, so the poll has to come first.
  if (!socket.poll(kGenerousWaitMs).readable) return {};
  std::array<uint8_t, 2048> buffer;
  const auto size = socket.receive_from(buffer.data(), buffer.size(), from);
  if (!size) return {};
  // Only the first *size bytes were written; the rest of the buffer is uninitialised.
  return std::vector<uint8_t>(buffer.begin(), buffer.begin() + *size);
}

// Both sockets must be open, and b_address must be one where a can reach b. A failed ASSERT
// returns from this helper only, so the calling test carries on.
void exchange(UdpSocket& a, UdpSocket& b, const SocketAddress& b_address) {
  const std::vector<uint8_t> hello = {0x80, 0x01, 0x00, 0x00, 0xDE, 0xAD};
  std::string error;
  ASSERT_TRUE(a.send_to(b_address, hello.data(), hello.size(), &error)) << error;
  SocketAddress from;
  EXPECT_EQ(receive_one(b, &from), hello);
  EXPECT_EQ(from.port(), a.local_port());
  EXPECT_TRUE(from.is_loopback()) << from.to_string();
  // And back to whatever address the datagram came from.
  const std::vector<uint8_t> reply = {0x01, 0x02};
  ASSERT_TRUE(b.send_to(from, reply.data(), reply.size(), &error)) << error;
  SocketAddress reply_from;
  EXPECT_EQ(receive_one(a, &reply_from), reply);
  // Compares address and port: the reply must come from exactly where a sent its datagram.
  EXPECT_EQ(reply_from, b_address);
}

// A pointer to the address factory, not a finished address, because the port is known only after
// open().
struct FamilyCase {
  const char* name;
  SocketAddress (*loopback)(uint16_t);
};
// Test names and messages show the case, not its bytes (which hold
// pointers and change on every build).
void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }

class UdpLoopback : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(UdpLoopback, SendsAndReceivesBothWays) {
  // The factory pointer tells which case is running.
  if (GetParam().loopback == &SocketAddress::loopback_v6 && !ipv6_loopback_available()) {
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  }
  UdpSocket a, b;
  std::string error;
  ASSERT_TRUE(a.open(loopback(GetParam().loopback(0)), &error)) << error;
  ASSERT_TRUE(b.open(loopback(GetParam().loopback(0)), &error)) << error;
  EXPECT_NE(a.local_port(), 0);
  EXPECT_NE(a.local_port(), b.local_port());
  // Port 0 states no preference, so whatever number was assigned is not a fallback.
  EXPECT_FALSE(a.fell_back());
  exchange(a, b, GetParam().loopback(b.local_port()));
}

INSTANTIATE_TEST_SUITE_P(Families, UdpLoopback,
                         ::testing::Values(FamilyCase{"ipv4", &SocketAddress::loopback_v4},
                                           FamilyCase{"ipv6", &SocketAddress::loopback_v6}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// The engine's own socket, bound to every address, serves IPv4 peers through
// one IPv6 socket and reports them as plain IPv4.
TEST(UdpSocket, DualStackSocketServesIpv4Peers) {
  UdpSocket engine;
  UdpSocket::Options options;
  options.preferred_port = 0;
  std::string error;
  ASSERT_TRUE(engine.open(options, &error)) << error;
  if (!engine.dual_stack()) GTEST_SKIP() << "no dual-stack sockets here";
  UdpSocket peer;
  ASSERT_TRUE(peer.open(loopback(SocketAddress::loopback_v4(0)), &error)) << error;
  // The engine is bound to every address, so its port is paired here with the loopback address of
  // the peer's family.
  exchange(peer, engine, SocketAddress::loopback_v4(engine.local_port()));
  if (ipv6_loopback_available()) {
    UdpSocket peer6;
    ASSERT_TRUE(peer6.open(loopback(SocketAddress::loopback_v6(0)), &error)) << error;
    exchange(peer6, engine, SocketAddress::loopback_v6(engine.local_port()));
  }
}

TEST(UdpSocket, TakenPreferredPortFallsBackAndSaysSo) {
  UdpSocket first;
  std::string error;
  ASSERT_TRUE(first.open(loopback(SocketAddress::loopback_v4(0)), &error)) << error;
  // first stays open until the test ends, which keeps this port taken.
  const uint16_t taken = first.local_port();

  UdpSocket second;
  ASSERT_TRUE(second.open(loopback(SocketAddress::loopback_v4(0), taken), &error)) << error;
  EXPECT_TRUE(second.fell_back());
  EXPECT_NE(second.local_port(), taken);
  EXPECT_NE(second.local_port(), 0);
  exchange(first, second, SocketAddress::loopback_v4(second.local_port()));
}

TEST(UdpSocket, TakenPortWithoutFallbackFailsWithAMessage) {
  UdpSocket first;
  ASSERT_TRUE(first.open(loopback(SocketAddress::loopback_v4(0))));
  UdpSocket second;
  auto options = loopback(SocketAddress::loopback_v4(0), first.local_port());
  options.allow_fallback = false;
  std::string error;
  EXPECT_FALSE(second.open(options, &error));
  EXPECT_FALSE(second.is_open());
  // The message must name the refused port, so its decimal digits are searched for.
  EXPECT_NE(error.find(std::to_string(first.local_port())), std::string::npos) << error;
}

TEST(UdpSocket, WakeFromAnotherThreadEndsAWaitingPoll) {
  UdpSocket socket;
  ASSERT_TRUE(socket.open(loopback(SocketAddress::loopback_v4(0))));
  // wake() may run before or after the poll begins. A wake-up is kept until a poll reports it, so
  // the test holds in either order.
  std::thread waker([&] { socket.wake(); });
  // Without the wake-up this poll would wait the full bound and report nothing.
  const auto result = socket.poll(60000);
  // Joined before the checks, since destroying a joinable std::thread ends the process.
  waker.join();
  EXPECT_TRUE(result.woken);
  EXPECT_FALSE(result.readable);
  // The wake-up was consumed: the next poll sees nothing.
  EXPECT_FALSE(socket.poll(0).woken);
}

TEST(UdpSocket, SeveralWakesBeforeAPollCountAsOne) {
  UdpSocket socket;
  ASSERT_TRUE(socket.open(loopback(SocketAddress::loopback_v4(0))));
  socket.wake();
  socket.wake();
  EXPECT_TRUE(socket.poll(0).woken);
  EXPECT_FALSE(socket.poll(0).woken);
}

TEST(UdpSocket, NothingWaitingGivesNothing) {
  UdpSocket socket;
  ASSERT_TRUE(socket.open(loopback(SocketAddress::loopback_v4(0))));
  std::array<uint8_t, 16> buffer;
  SocketAddress from;
  // With nothing sent, the read must return an empty value instead of blocking.
  EXPECT_FALSE(socket.receive_from(buffer.data(), buffer.size(), &from).has_value());
  const auto result = socket.poll(0);
  EXPECT_FALSE(result.readable || result.woken || result.error);
}

TEST(UdpSocket, OversizeDatagramIsReportedTruncated) {
  UdpSocket a, b;
  ASSERT_TRUE(a.open(loopback(SocketAddress::loopback_v4(0))));
  ASSERT_TRUE(b.open(loopback(SocketAddress::loopback_v4(0))));
  // 100 bytes meet a 10-byte buffer: the size returned is what was stored, 10, and the flag is the
  // only sign of the other 90.
  const std::vector<uint8_t> big(100, 0x55);
  ASSERT_TRUE(a.send_to(SocketAddress::loopback_v4(b.local_port()), big.data(), big.size()));
  ASSERT_TRUE(b.poll(kGenerousWaitMs).readable);
  std::array<uint8_t, 10> small;
  SocketAddress from;
  bool truncated = false;
  EXPECT_EQ(b.receive_from(small.data(), small.size(), &from, &truncated), 10u);
  EXPECT_TRUE(truncated);
}

TEST(UdpSocket, SendingOnAClosedOrMismatchedSocketFailsWithAMessage) {
  UdpSocket socket;
  std::string error;
  const uint8_t octet = 0;
  // Three refusals in turn: a socket not yet open, an IPv6 target on an IPv4 socket, and a
  // default-constructed address. error is cleared in between, so each failure has to write its own
  // message.
  EXPECT_FALSE(socket.send_to(SocketAddress::loopback_v4(4569), &octet, 1, &error));
  EXPECT_FALSE(error.empty());
  ASSERT_TRUE(socket.open(loopback(SocketAddress::loopback_v4(0))));
  error.clear();
  EXPECT_FALSE(socket.send_to(SocketAddress::loopback_v6(4569), &octet, 1, &error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(socket.send_to(SocketAddress(), &octet, 1, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace kalvane::transport
