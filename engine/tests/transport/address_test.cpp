/*
 * Checks how host and port text is parsed and how socket addresses are built, printed, compared
 * and classed. Tables of inputs drive the larger parser tests and the one for callable addresses,
 * and a failing row prints its input, so a new case is usually just a new row. IPv4-mapped IPv6
 * addresses come up in more than one test, since they are expected to behave as the plain IPv4
 * address.
 */
#include "transport/address.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>

namespace kalvane::transport {
namespace {

TEST(ParseHostPort, AcceptsTheFormsUsersWrite) {
  struct Case {
    const char* text;
    const char* host;
    uint16_t port;
  };
  // Text without a port gets 4569. Bare text with several colons is taken as an IPv6 address, so
  // the 2 in "fe80::1:2" belongs to the host; a port after such an address needs brackets. Leading
  // zeros are read as decimal: "04569" is 4569.
  const Case cases[] = {
      {"pbx.example.org", "pbx.example.org", 4569},
      {"pbx.example.org:4570", "pbx.example.org", 4570},
      {"127.0.0.1", "127.0.0.1", 4569},
      {"127.0.0.1:1", "127.0.0.1", 1},
      {"localhost:65535", "localhost", 65535},
      {"[::1]:4570", "::1", 4570},
      {"[::1]", "::1", 4569},
      {"::1", "::1", 4569},
      {"fe80::1:2", "fe80::1:2", 4569},
      {"[2001:db8::10]:5000", "2001:db8::10", 5000},
      {"host:04569", "host", 4569},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto parsed = parse_host_port(c.text, &error);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << error;
    EXPECT_EQ(parsed->host, c.host) << c.text;
    EXPECT_EQ(parsed->port, c.port) << c.text;
  }
}

TEST(ParseHostPort, RefusesBadInputWithAMessage) {
  struct Case {
    const char* text;
    const char* message_part;
  };
  // Valid ports are 1 to 65535, so 0 and 65536 mark both edges. A colon promises a port, so
  // "host:" is refused rather than given the default. Nine groups are one more than an IPv6
  // address holds.
  const Case cases[] = {
      {"", "no host"},
      {":4569", "no host"},
      {"host:0", "invalid port"},
      {"host:99999", "invalid port"},
      {"host:65536", "invalid port"},
      {"host:abc", "invalid port"},
      {"host:", "invalid port"},
      {"host:-1", "invalid port"},
      {"[::1", "unterminated"},
      {"[::1]x", "unexpected text"},
      {"[::1]:", "invalid port"},
      {"[not-v6]:4569", "invalid IPv6"},
      {"1:2:3:4:5:6:7:8:9", "invalid IPv6"},
      {"bad host", "invalid host"},
      {"a/b", "invalid host"},
  };
  for (const auto& c : cases) {
    // Fresh for each row, so that a message from an earlier row cannot satisfy the check.
    std::string error;
    EXPECT_FALSE(parse_host_port(c.text, &error).has_value()) << c.text;
    EXPECT_NE(error.find(c.message_part), std::string::npos) << c.text << ": " << error;
  }
}

// Found by the fuzzer: inet_pton stops at a NUL, so "::\0junk" passed as
// the address "::" while the name kept the junk.
TEST(ParseHostPort, RefusesControlCharactersAnywhere) {
  using namespace std::string_literals;
  // The s suffix keeps what follows the NUL: as a plain literal, "host\0evil" would arrive as
  // "host" and lose the part under test.
  for (const std::string& text :
       {"::\0\x01"s, "[::1\0]:4569"s, "host\0evil"s, "host\t:4569"s, "ho\nst"s}) {
    std::string error;
    EXPECT_FALSE(parse_host_port(text, &error).has_value()) << text.size();
    EXPECT_NE(error.find("invalid character"), std::string::npos) << error;
  }
}

TEST(ParseHostPort, DefaultPortCanBeChosen) {
  // A null error pointer is allowed; the chosen default gives way to a port in the text.
  EXPECT_EQ(parse_host_port("h", nullptr, 5060)->port, 5060);
  EXPECT_EQ(parse_host_port("h:7", nullptr, 5060)->port, 7);
}

TEST(SocketAddress, FormatsBothFamilies) {
  EXPECT_EQ(SocketAddress::from_numeric("192.0.2.1", 4569)->to_string(), "192.0.2.1:4569");
  EXPECT_EQ(SocketAddress::from_numeric("2001:db8::1", 4570)->to_string(), "[2001:db8::1]:4570");
  EXPECT_EQ(SocketAddress::loopback_v6(1).host_string(), "::1");
  EXPECT_EQ(SocketAddress().to_string(), "(none)");
  EXPECT_FALSE(SocketAddress::from_numeric("example.org", 1).has_value());
}

// A dual-stack socket reports IPv4 peers as ::ffff:a.b.c.d; they must still
// equal the IPv4 address the session resolved.
TEST(SocketAddress, MappedIpv4EqualsPlainIpv4) {
  const auto mapped = SocketAddress::from_numeric("::ffff:127.0.0.1", 4569);
  ASSERT_TRUE(mapped.has_value());
  EXPECT_TRUE(mapped->is_v4());
  EXPECT_EQ(*mapped, SocketAddress::loopback_v4(4569));
  EXPECT_EQ(mapped->to_string(), "127.0.0.1:4569");
  // The way back: the mapped form is an IPv6 address with the same port, and reading its sockaddr
  // yields IPv4 again.
  const SocketAddress back = SocketAddress::loopback_v4(4569).as_v6_mapped();
  EXPECT_TRUE(back.is_v6());
  EXPECT_EQ(back.port(), 4569);
  EXPECT_EQ(*SocketAddress::from_sockaddr(back.data(), back.size()),
            SocketAddress::loopback_v4(4569));
}

TEST(SocketAddress, ComparesAddressAndPort) {
  const auto a = SocketAddress::loopback_v4(4569);
  auto b = a;
  EXPECT_EQ(a, b);
  b.set_port(4570);
  EXPECT_NE(a, b);
  // Either order will do, but unequal addresses must not tie, and an address must not come before
  // itself; sorted containers rely on both.
  EXPECT_TRUE(a < b || b < a);
  EXPECT_NE(SocketAddress::loopback_v4(4569), SocketAddress::loopback_v6(4569));
  EXPECT_NE(*SocketAddress::from_numeric("127.0.0.2", 4569), a);
  EXPECT_FALSE(a < a);
}

TEST(SocketAddress, FromSockaddrRefusesShortOrForeignAddresses) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  EXPECT_FALSE(
      SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&v4), sizeof v4 - 1).has_value());
  // Given its full size, so that the family alone is the reason to refuse it.
  sockaddr_storage unix_like{};
  unix_like.ss_family = AF_UNIX;
  EXPECT_FALSE(
      SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&unix_like), sizeof unix_like)
          .has_value());
  EXPECT_FALSE(SocketAddress::from_sockaddr(nullptr, 16).has_value());
}

TEST(SocketAddress, KnowsLoopback) {
  EXPECT_TRUE(SocketAddress::from_numeric("127.5.0.1", 1)->is_loopback());
  EXPECT_TRUE(SocketAddress::loopback_v6(1).is_loopback());
  EXPECT_FALSE(SocketAddress::from_numeric("192.0.2.1", 1)->is_loopback());
}

// Addresses no call may go to: "this network", multicast, broadcast and the
// unspecified address; IPv4-mapped forms count as the IPv4 address.
TEST(SocketAddress, KnowsWhereNoCallMayGo) {
  const struct {
    const char* ip;
    bool callable;
  } cases[] = {
      {"127.0.0.1", true},       {"192.0.2.1", true},
      {"0.0.2.88", false},       {"0.0.0.0", false},
      {"0.255.255.255", false},  {"1.0.0.0", true},
      {"224.0.0.1", false},      {"239.255.255.250", false},
      {"223.255.255.255", true}, {"255.255.255.255", false},
      {"240.0.0.1", true},       {"::1", true},
      {"2001:db8::1", true},     {"::", false},
      {"ff02::1", false},        {"::ffff:0.0.2.88", false},
      {"::ffff:10.0.0.1", true},
  };
  for (const auto& c : cases) {
    auto address = SocketAddress::from_numeric(c.ip, 4569);
    ASSERT_TRUE(address) << c.ip;
    EXPECT_EQ(address->is_callable(), c.callable) << c.ip;
  }
  EXPECT_FALSE(SocketAddress().is_callable());
}

}  // namespace
}  // namespace kalvane::transport
