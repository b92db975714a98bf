// CPU time per second of a u-law call, encrypted (AES-128) against plain: two
// calls of the engine back to back in one thread, each sending 20 ms u-law
// frames both ways and playing what arrives (u-law coding, the call's frame
// handling, encryption and decryption of every datagram), with a PING and
// its PONG every few seconds as on a real call.
//
//   encrypted_call_bench [--seconds N]   (N seconds of call, default 300)
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "iaxc.h"
#include "media/g711.h"
#include "protocol/frame.h"
#include "session/call.h"

using namespace kalvane;
using session::Datagram;
using session::Millis;

namespace {

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

struct Side : session::CallListener {
  std::vector<Datagram> out;
  long played = 0;
  long checksum = 0;
  void transmit(const Datagram& d) override { out.push_back(d); }
  void text(int, const std::string&) override {}
  void state_changed() override {}
  void format_agreed(int) override {}
  void voice(int, uint32_t, const uint8_t* data, size_t size) override {
    for (size_t i = 0; i < size; ++i) checksum += media::g711::ulaw_to_linear(data[i]);
    played += static_cast<long>(size);
  }
  void comfort_noise(uint32_t, int) override {}
  void netstat(const session::CallQuality&) override {}
  proto::ReceiveStats receive_stats() override { return {}; }
  void ended() override {}
};

struct Result {
  double cpu = 0;
  long played = 0;
  bool encrypted = false;
};

Result run(bool encrypt, int seconds) {
  Side a, b;
  Millis now = 1000;
  session::OutgoingRequest r;
  r.dial = "anna:secret@peer/200";
  r.target = session::parse_dial_string(r.dial).value_or(session::DialTarget{});
  r.capability = r.preferred = IAXC_FORMAT_ULAW;
  r.security.encryption = encrypt ? IAXC_ENCRYPTION_IF_OFFERED : IAXC_ENCRYPTION_OFF;
  auto caller = session::Call::place(a, 300, r, now);
  session::CallSecurity callee_security;
  callee_security.secret = "secret";
  auto callee = session::Call::take(b, 500, *proto::decode_full(a.out.front()),
                                    session::CodecChoice{IAXC_FORMAT_ULAW, IAXC_FORMAT_ULAW}, now,
                                    callee_security);
  a.out.clear();
  auto pump = [&] {
    for (int round = 0; round < 8 && (!a.out.empty() || !b.out.empty()); ++round) {
      std::vector<Datagram> from_a, from_b;
      from_a.swap(a.out);
      from_b.swap(b.out);
      for (const Datagram& d : from_a) callee->on_datagram(d.data(), d.size(), now);
      for (const Datagram& d : from_b) caller->on_datagram(d.data(), d.size(), now);
    }
  };
  pump();
  callee->answer(now);
  pump();
  int16_t pcm[160];
  uint8_t ulaw[160];
  const double start = cpu_seconds();
  for (int frame = 0; frame < seconds * 50; ++frame) {
    for (int i = 0; i < 160; ++i) {
      pcm[i] = static_cast<int16_t>(8000 * std::sin((frame * 160 + i) * 0.3436));
      ulaw[i] = media::g711::linear_to_ulaw(pcm[i]);
    }
    caller->send_voice(IAXC_FORMAT_ULAW, ulaw, sizeof ulaw, false, now);
    callee->send_voice(IAXC_FORMAT_ULAW, ulaw, sizeof ulaw, false, now);
    now += 20;
    pump();
    caller->poll(now);
    callee->poll(now);
    pump();
  }
  Result result;
  result.cpu = cpu_seconds() - start;
  result.played = a.played + b.played;
  result.encrypted = caller->encrypted() && callee->encrypted();
  if (a.checksum == 42) std::puts("");  // keeps the decoding from being optimised away
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 300;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));
  }
  const Result plain = run(false, seconds);
  const Result sealed = run(true, seconds);
  if (plain.encrypted || !sealed.encrypted || plain.played == 0 || sealed.played != plain.played) {
    std::fprintf(stderr, "the runs did not carry the same voice (plain %ld, encrypted %ld)\n",
                 plain.played, sealed.played);
    return 1;
  }
  // Both ends of the call ran in this thread: per end is half.
  const double plain_us = plain.cpu / seconds / 2 * 1e6;
  const double sealed_us = sealed.cpu / seconds / 2 * 1e6;
  std::printf("u-law call, %d s simulated, CPU per second of call per end:\n", seconds);
  std::printf("  plain      %8.1f us\n", plain_us);
  std::printf("  encrypted  %8.1f us\n", sealed_us);
  std::printf("  overhead   %8.1f us (%.0f%%), %.4f%% of one core\n", sealed_us - plain_us,
              plain_us > 0 ? (sealed_us - plain_us) * 100 / plain_us : 0.0,
              (sealed_us - plain_us) / 1e4);
  return 0;
}
