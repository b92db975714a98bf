/*
 * Tests the filtered socket over real IPv4 loopback, and the parser of fault descriptions. A
 * fixture opens a filtered socket and a plain one; a test sets a rule, sends tagged datagrams one
 * way and reads what comes out at the other end. The filter's time is a variable the test sets, so
 * delays take no real time, and a held datagram moves on the next send, receive or poll after the
 * change.
 */
#include "tests/support/filtered_socket.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace kalvane::transport {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kBoundMs = 5000;  // a bound only; never reached when things work

// A filtered socket and a plain peer on IPv4 loopback, with a clock the test
// moves by hand.
class FilteredPair : public ::testing::Test {
 protected:
  void SetUp() override {
    UdpSocket::Options options;
    options.preferred_port = 0;
    options.local_address = SocketAddress::loopback_v4(0);
    ASSERT_TRUE(filtered_.open(options));
    ASSERT_TRUE(peer_.open(options));
  }

  void use_rule(FaultRule rule) {
    filtered_.set_filter(std::make_unique<FaultFilter>(5, std::move(rule), 100));
  }

  SocketAddress peer_address() const { return SocketAddress::loopback_v4(peer_.local_port()); }
  SocketAddress filtered_address() const {
    return SocketAddress::loopback_v4(filtered_.local_port());
  }

  void send_out(Bytes bytes) {
    ASSERT_TRUE(filtered_.send_to(peer_address(), bytes.data(), bytes.size()));
  }
  void send_in(Bytes bytes) {
    ASSERT_TRUE(peer_.send_to(filtered_address(), bytes.data(), bytes.size()));
  }

  template <typename Socket>
  static Bytes receive(Socket& socket) {
    std::array<uint8_t, 512> buffer;
    SocketAddress from;
    // A readable poll may still yield nothing, as when the filter drops what arrived, so the read
    // is tried again, up to 100 times. An empty result means nothing came.
    for (int tries = 0; tries < 100; ++tries) {
      if (auto size = socket.receive_from(buffer.data(), buffer.size(), &from)) {
        return Bytes(buffer.begin(), buffer.begin() + *size);
      }
      if (!socket.poll(kBoundMs).readable) break;
    }
    return {};
  }

  int64_t now_ = 0;
  // Reads now_ afresh on each call, so setting now_ moves the filter's time.
  FilteredSocket filtered_{[this] { return now_; }};
  UdpSocket peer_;
};

// Tags a datagram by its first octet.
FaultRule by_tag(std::vector<std::pair<uint8_t, FaultAction>> rules) {
  // The closure holds its own copy of the rules, as the argument is gone by the time the filter
  // runs. The first matching tag wins.
  return [rules](Direction, const Datagram& d) {
    for (const auto& [tag, action] : rules) {
      if (!d.bytes.empty() && d.bytes[0] == tag) return action;
    }
    return FaultAction::kPass;
  };
}

TEST_F(FilteredPair, WithoutAFilterEverythingPasses) {
  send_out({1});
  EXPECT_EQ(receive(peer_), Bytes{1});
  send_in({2});
  EXPECT_EQ(receive(filtered_), Bytes{2});
}

TEST_F(FilteredPair, DroppedOutgoingNeverArrives) {
  use_rule(by_tag({{1, FaultAction::kDrop}}));
  send_out({1});
  send_out({2});
  EXPECT_EQ(receive(peer_), Bytes{2});
  EXPECT_EQ(filtered_.filter()->counts().dropped, 1);
}

TEST_F(FilteredPair, DuplicatedIncomingIsReceivedTwice) {
  use_rule(by_tag({{1, FaultAction::kDuplicate}}));
  send_in({1});
  send_in({2});
  EXPECT_EQ(receive(filtered_), Bytes{1});
  EXPECT_EQ(receive(filtered_), Bytes{1});
  EXPECT_EQ(receive(filtered_), Bytes{2});
}

TEST_F(FilteredPair, DelayedOutgoingLeavesWhenItsTimeComes) {
  use_rule(by_tag({{1, FaultAction::kDelay}}));
  send_out({1});
  send_out({2});
  EXPECT_EQ(receive(peer_), Bytes{2});  // overtook the held one
  // Held at 0 for the fixture's 100 ms, so it was due at 100.
  now_ = 150;
  filtered_.poll(0);  // the engine's loop polls; that releases the held one
  EXPECT_EQ(receive(peer_), Bytes{1});
}

TEST_F(FilteredPair, DelayedIncomingIsReorderedBehindLaterOnes) {
  use_rule(by_tag({{1, FaultAction::kDelay}}));
  send_in({1});
  send_in({2});
  EXPECT_EQ(receive(filtered_), Bytes{2});
  now_ = 100;
  // Nothing is left in the socket; readable comes from the datagram released into the queue. At
  // exactly 100 it already counts as due.
  EXPECT_TRUE(filtered_.poll(0).readable);
  EXPECT_EQ(receive(filtered_), Bytes{1});
}

TEST_F(FilteredPair, CorruptedIncomingDiffers) {
  use_rule(by_tag({{7, FaultAction::kCorrupt}}));
  const Bytes original = {7, 0, 0, 0, 0, 0, 0, 0};
  send_in(original);
  const Bytes got = receive(filtered_);
  ASSERT_EQ(got.size(), original.size());
  EXPECT_NE(got, original);
}

TEST(ParseFaultSpec, ReadsWhatTestsWrite) {
  std::string error;
  auto filter = parse_fault_spec("seed=3,drop=1", &error);
  ASSERT_TRUE(filter.has_value()) << error;
  Datagram d{SocketAddress::loopback_v4(1), {1, 2, 3}};
  EXPECT_TRUE((*filter)->process(Direction::kOutgoing, d, 0).empty());

  filter = parse_fault_spec("delay=1,delay_ms=40", &error);
  ASSERT_TRUE(filter.has_value()) << error;
  (*filter)->process(Direction::kIncoming, d, 10);
  // Taken in at 10 and held for 40.
  EXPECT_EQ((*filter)->next_due_ms(), 50);

  EXPECT_TRUE(parse_fault_spec("", &error).has_value());
  EXPECT_TRUE(parse_fault_spec("dup=0.5,corrupt=0.25,", &error).has_value());
}

TEST(ParseFaultSpec, RefusesWhatItCannotRead) {
  // "drop" has no equals sign, "drop=x" no number, 1.5 and -0.1 lie outside 0..1, and the last
  // three reach the branch for unknown keys and values out of range; 100000 is above the limit of
  // 60000.
  const char* cases[] = {"drop",     "drop=x",  "drop=1.5",       "drop=-0.1",
                         "lose=0.1", "seed=-1", "delay_ms=100000"};
  for (const char* spec : cases) {
    std::string error;
    EXPECT_FALSE(parse_fault_spec(spec, &error).has_value()) << spec;
    EXPECT_NE(error.find("fault description"), std::string::npos) << spec;
  }
}

}  // namespace
}  // namespace kalvane::transport
