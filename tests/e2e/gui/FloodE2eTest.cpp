// The window with the real engine while strangers flood it with NEWs and
// junk from another loopback address: nothing rings, the window keeps
// handling events, and a call from the registered server still rings.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/app.h>

#include <string>
#include <vector>

#include "E2eSupport.h"
#include "PhoneE2e.h"

namespace {

std::vector<uint8_t> NewFrame(uint16_t scall) {
  std::vector<uint8_t> f = {static_cast<uint8_t>(0x80 | (scall >> 8)),
                            static_cast<uint8_t>(scall),
                            0,
                            0,
                            0,
                            0,
                            0,
                            3,
                            0,
                            0,
                            6,
                            1};
  const std::vector<uint8_t> ies = {11, 2, 0,   2,   1,   3,   '1', '0', '0', 2, 3, '6', '6',  '6',
                                    4,  4, 'E', 'v', 'i', 'l', 9,   4,   0,   0, 0, 4,   0x36, 0};
  f.insert(f.end(), ies.begin(), ies.end());
  return f;
}

using FloodE2e = e2e::PhoneE2e;

TEST_F(FloodE2e, AFloodOfStrangersRingsNothingAndTheWindowKeepsUp) {
  peer_.Send(R"({"cmd": "registrations"})");
  const std::string regs = peer_.WaitFor({"\"registrations\"", "alice"});
  const size_t colon = regs.rfind(':');
  ASSERT_NE(colon, std::string::npos) << regs;
  const int port = std::atoi(regs.c_str() + colon + 1);
  ASSERT_GT(port, 0) << regs;

  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.9", &from.sin_addr);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  const std::vector<uint8_t> junk(40, 0xFF);
  // 4,000 NEWs and 1,000 junk datagrams, the window pumped between bursts.
  for (int i = 0; i < 4000; ++i) {
    const auto f = NewFrame(static_cast<uint16_t>(2 + i));
    sendto(fd, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (i % 4 == 0)
      sendto(fd, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (i % 200 == 199) e2e::Pump();
  }
  close(fd);
  bool handled = false;
  wxTheApp->CallAfter([&] { handled = true; });
  EXPECT_TRUE(e2e::PumpUntil([&] { return handled; }, 20000))
      << "the window stopped handling events";
  for (int row = 0; row < list_->GetItemCount(); ++row) EXPECT_NE(StateOf(row), "ring in") << row;

  CallIn("");
  EXPECT_GE(RowShowing("ring in"), 0) << "the registered server's call did not ring";
}

}  // namespace
