// Which registration an incoming call is filed under: the server's address
// decides, the called number only chooses among accounts at one server.
#include "session/call_origin.h"

#include <gtest/gtest.h>

namespace kalvane::session {
namespace {

using transport::SocketAddress;

SocketAddress At(const char* ip, uint16_t port) {
  auto a = SocketAddress::from_numeric(ip, port);
  EXPECT_TRUE(a) << ip;
  return a.value_or(SocketAddress{});
}

TEST(CallOrigin, TheSendingServerAndTheCalledNumberChooseTheRegistration) {
  // Listed out of id order: "the first" is the one registered first.
  const std::vector<RegisteredServer> registrations = {
      {5, At("127.0.0.1", 4569), "bob"},   {3, At("127.0.0.1", 4569), "alice"},
      {2, At("127.0.0.2", 4569), "carol"}, {1, At("127.0.0.1", 4570), "erin"},
      {9, SocketAddress{}, "dave"},  // its server's name not resolved yet
      {7, At("::1", 4569), "frank"},
  };
  struct Case {
    const char* what;
    SocketAddress from;
    const char* called;
    int expected;
  };
  const Case cases[] = {
      {"the account called at a shared server", At("127.0.0.1", 4569), "bob", 5},
      {"the other account there", At("127.0.0.1", 4569), "alice", 3},
      {"a number no account has: the first there", At("127.0.0.1", 4569), "600", 3},
      {"no called number: the first there", At("127.0.0.1", 4569), "", 3},
      {"a user of another server is not taken", At("127.0.0.1", 4569), "carol", 3},
      {"the only account at its server", At("127.0.0.2", 4569), "alice", 2},
      {"same host, another port: another server", At("127.0.0.1", 4570), "bob", 1},
      {"a port no registration uses", At("127.0.0.1", 9999), "alice", -1},
      {"IPv4-mapped spelling of the server", At("::ffff:127.0.0.1", 4569), "bob", 5},
      {"IPv6 server", At("::1", 4569), "x", 7},
      {"a peer we are not registered with", At("127.0.0.3", 4569), "alice", -1},
      {"an unresolved server matches nothing", SocketAddress{}, "dave", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(registration_for_call(registrations, c.from, c.called), c.expected) << c.what;
  }
  EXPECT_EQ(registration_for_call({}, At("127.0.0.1", 4569), "alice"), -1) << "no registrations";
}

}  // namespace
}  // namespace kalvane::session
