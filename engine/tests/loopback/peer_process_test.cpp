// The C++ harness for the test peer: spawn, read events, send commands, and
// a POKE answered with PONG over a real socket.
#include "peer_process.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace {

using kalvane::test::JsonField;
using kalvane::test::PeerProcess;

// Checks JsonField, which picks one field out of a line of JSON, and PeerProcess, which runs the
// Python peer, waits for its event lines and sends it commands. The socket test depends on its
// order: the listening event gives the port, the POKE goes to that port, and only then can the
// PONG and the poke event be expected.
TEST(JsonField, ReadsNumbersStringsAndEscapes) {
  const std::string line = R"({"event": "listening", "port": 4569, "name": "a\"b", "x": true})";
  EXPECT_EQ(JsonField(line, "event"), "listening");
  EXPECT_EQ(JsonField(line, "port"), "4569");
  // The escaped quote does not end the value, and its backslash stays in the result: the text is
  // returned as written.
  EXPECT_EQ(JsonField(line, "name"), "a\\\"b");
  EXPECT_EQ(JsonField(line, "x"), "true");
  EXPECT_EQ(JsonField(line, "missing"), "");
}

TEST(PeerProcess, AnswersPokeAndCommands) {
  PeerProcess peer({PYTHON3, IAXPEER_PY, "--port", "0"});
  ASSERT_TRUE(peer.Running());
  const std::string listening = peer.WaitFor("\"event\": \"listening\"", 10000);
  // Checked before the port is parsed, because std::stoi throws on text without a number.
  ASSERT_FALSE(listening.empty()) << "the peer printed no listening event";
  const int port = std::stoi(JsonField(listening, "port"));
  ASSERT_GT(port, 0);

  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // POKE: full frame, source call 0x1234, destination 0, ts 7, type IAX.
  const uint8_t poke[] = {0x92, 0x34, 0, 0, 0, 0, 0, 7, 0, 0, 0x06, 0x1E};
  ASSERT_EQ(sendto(fd, poke, sizeof poke, 0, reinterpret_cast<sockaddr *>(&to), sizeof to),
            static_cast<ssize_t>(sizeof poke));
  // A peer that never answers makes recv fail after five seconds instead of blocking the test run.
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  uint8_t reply[64];
  const ssize_t n = recv(fd, reply, sizeof reply, 0);
  close(fd);
  // A timeout gives -1 and fails here as well; 12 bytes also cover the highest index read below,
  // reply[11].
  ASSERT_GE(n, 12) << "no PONG for the POKE";
  EXPECT_EQ(reply[2] & 0x7F, 0x12);  // destination = the POKE's source
  EXPECT_EQ(reply[3], 0x34);
  EXPECT_EQ(reply[7], 7);      // timestamp echoed
  EXPECT_EQ(reply[10], 0x06);  // IAX
  EXPECT_EQ(reply[11], 0x03);  // PONG
  EXPECT_FALSE(peer.WaitFor("\"event\": \"poke\"", 5000).empty());

  ASSERT_TRUE(peer.Send(R"({"cmd": "hangup", "call": 3})"));
  const std::string error = peer.WaitFor("\"event\": \"error\"", 5000);
  EXPECT_EQ(JsonField(error, "message"), "no call 3");
}

}  // namespace
