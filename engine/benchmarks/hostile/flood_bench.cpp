// The engine under a flood of unsolicited NEWs and junk from many loopback
// addresses, as iaxcli in its own process: prints the engine's CPU, the
// replies it sent per datagram received, and how fast it answers a POKE
// meanwhile. Loopback only; bounded in count and time.
//   flood_bench IAXCLI [--rate N] [--seconds S] [--accept-direct]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "peer_process.h"

using kalvane::test::JsonField;
using kalvane::test::PeerProcess;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSources = 64;  // 127.0.0.2 .. 127.0.0.65

std::vector<uint8_t> full_frame(uint16_t scall, uint16_t dcall, uint32_t ts, uint8_t subclass,
                                const std::vector<uint8_t>& ies) {
  std::vector<uint8_t> f = {static_cast<uint8_t>(0x80 | (scall >> 8)),
                            static_cast<uint8_t>(scall),
                            static_cast<uint8_t>(dcall >> 8),
                            static_cast<uint8_t>(dcall),
                            static_cast<uint8_t>(ts >> 24),
                            static_cast<uint8_t>(ts >> 16),
                            static_cast<uint8_t>(ts >> 8),
                            static_cast<uint8_t>(ts),
                            0,
                            0,
                            6,
                            subclass};
  f.reserve(f.size() + ies.size());
  f.insert(f.end(), ies.begin(), ies.end());
  return f;
}

std::vector<uint8_t> new_ies(int n) {
  std::vector<uint8_t> ies;
  auto add = [&](uint8_t id, const std::string& v) {
    ies.push_back(id);
    ies.push_back(static_cast<uint8_t>(v.size()));
    ies.insert(ies.end(), v.begin(), v.end());
  };
  add(11, std::string("\x00\x02", 2));  // VERSION 2
  add(1, "100");
  add(2, std::to_string(n));
  add(4, "Flood");
  add(9, std::string("\x00\x00\x00\x04", 4));
  add(8, std::string("\x00\x00\x00\x04", 4));
  add(0x36, "");
  return ies;
}

int udp_socket(const std::string& ip) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::perror("bind");
    std::exit(1);
  }
  int big = 1 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  return fd;
}

long drain(int fd) {
  long n = 0;
  uint8_t buf[2048];
  while (recv(fd, buf, sizeof buf, 0) > 0) ++n;
  return n;
}

double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(stat)), {});
  const size_t close = s.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  size_t pos = close + 2;
  while (pos < s.size()) {
    const size_t sp = s.find(' ', pos);
    fields.push_back(s.substr(pos, sp - pos));
    if (sp == std::string::npos) break;
    pos = sp + 1;
  }
  if (fields.size() < 13) return 0;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  return (std::stod(fields[11]) + std::stod(fields[12])) / ticks;  // utime + stime
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s IAXCLI [--rate N] [--seconds S] [--accept-direct]\n", argv[0]);
    return 2;
  }
  long rate = 50000;
  double seconds = 5;
  bool direct = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rate" && i + 1 < argc) rate = std::strtol(argv[++i], nullptr, 10);
    if (a == "--seconds" && i + 1 < argc) seconds = std::strtod(argv[++i], nullptr);
    if (a == "--accept-direct") direct = true;
  }
  rate = std::clamp(rate, 100L, 200000L);
  seconds = std::clamp(seconds, 0.5, 60.0);
  std::vector<std::string> cli = {argv[1],
                                  "--audio",
                                  "null",
                                  "--port",
                                  "0",
                                  "--duration",
                                  std::to_string(static_cast<long>(seconds * 1000) + 30000)};
  if (direct) cli.push_back("--accept-direct");
  setenv("KALVANE_AUDIO_DRIVER", "null", 1);
  PeerProcess engine(cli);
  const std::string ready = engine.WaitFor("\"ready\"", 15000);
  const int port = std::atoi(JsonField(ready, "port").c_str());
  if (port <= 0) {
    std::fprintf(stderr, "the engine did not start\n");
    return 1;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);

  std::vector<int> flood;
  for (int i = 0; i < kSources; ++i)
    flood.push_back(udp_socket("127.0.0." + std::to_string(2 + i)));
  const int monitor = udp_socket("127.0.0.1");
  const std::vector<std::vector<uint8_t>> junk = {
      {0x80}, {0, 0, 0}, std::vector<uint8_t>(40, 0xFF), full_frame(77, 4321, 0, 5, {})};

  const double cpu0 = cpu_seconds(engine.Pid());
  const auto start = Clock::now();
  long sent = 0, replies = 0, pokes = 0, pongs = 0;
  std::vector<double> rtts;
  auto next_poke = start;
  auto next_drain = start;
  Clock::time_point poke_sent{};
  bool poke_waiting = false;
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const long due = static_cast<long>(elapsed * rate);
    for (; sent < due; ++sent) {
      const int fd = flood[static_cast<size_t>(sent % kSources)];
      // Three NEWs to one piece of junk.
      const auto frame = sent % 4 == 3 ? junk[static_cast<size_t>(sent / 4 % junk.size())]
                                       : full_frame(static_cast<uint16_t>(2 + sent % 30000), 0, 3,
                                                    1, new_ies(static_cast<int>(sent)));
      sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    if (Clock::now() >= next_drain) {
      next_drain = Clock::now() + std::chrono::milliseconds(10);
      for (int fd : flood) replies += drain(fd);
      // Its output read, or a full pipe would stall the engine.
      engine.WaitFor([](const std::string&) { return false; }, 1);
    }
    const auto now = Clock::now();
    if (!poke_waiting && now >= next_poke) {
      const auto poke = full_frame(0x2222, 0, static_cast<uint32_t>(pokes), 0x1E, {0x36, 0});
      sendto(monitor, poke.data(), poke.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      poke_sent = now;
      poke_waiting = true;
      ++pokes;
      next_poke = now + std::chrono::milliseconds(200);
    }
    uint8_t buf[2048];
    if (poke_waiting && recv(monitor, buf, sizeof buf, 0) >= 12 && buf[11] == 0x03) {
      rtts.push_back(std::chrono::duration<double, std::milli>(Clock::now() - poke_sent).count());
      poke_waiting = false;
      ++pongs;
    } else if (poke_waiting && Clock::now() - poke_sent > std::chrono::seconds(2)) {
      poke_waiting = false;  // lost: counted as unanswered
    }
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (int fd : flood) replies += drain(fd);
  const double cpu = cpu_seconds(engine.Pid()) - cpu0;
  std::sort(rtts.begin(), rtts.end());
  auto pct = [&](double p) {
    return rtts.empty() ? -1.0
                        : rtts[std::min(rtts.size() - 1, static_cast<size_t>(p * rtts.size()))];
  };
  std::printf("flood: %ld datagrams in %.2f s (%.0f/s) from %d addresses, 3/4 NEW, 1/4 junk%s\n",
              sent, wall, sent / wall, kSources, direct ? ", direct calls allowed" : "");
  std::printf("engine CPU: %.2f s = %.0f %% of one core\n", cpu, 100 * cpu / wall);
  std::printf("replies: %ld = %.4f per datagram sent\n", replies,
              sent ? static_cast<double>(replies) / sent : 0.0);
  std::printf(
      "POKE: %ld sent, %ld answered; answer time median %.1f ms, 95%% %.1f ms, max %.1f ms\n",
      pokes, pongs, pct(0.5), pct(0.95), rtts.empty() ? -1.0 : rtts.back());
  for (int fd : flood) close(fd);
  close(monitor);
  engine.Send("quit");
  return 0;
}
