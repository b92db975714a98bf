// libFuzzer target for the decrypting path of an encrypted call. Each input
// is a run of datagrams for one call that has agreed its key: some arrive
// sealed with the right key (so what they carry is fuzzed), the rest as they
// are (wrong keys, malformed padding, short or odd-sized frames). Besides
// not crashing, the call must either go on or end cleanly, and must never
// put a frame on the wire in the clear once encrypted.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "iaxc.h"
#include "protocol/frame.h"
#include "protocol/ies.h"
#include "session/call.h"
#include "session/encryption.h"

using namespace kalvane;
using session::Datagram;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

struct Listener : session::CallListener {
  std::vector<Datagram> sent;
  void transmit(const Datagram& d) override { sent.push_back(d); }
  void text(int, const std::string& message) override { check(!message.empty()); }
  void state_changed() override {}
  void format_agreed(int) override {}
  void voice(int, uint32_t, const uint8_t*, size_t) override {}
  void comfort_noise(uint32_t, int) override {}
  void netstat(const session::CallQuality&) override {}
  proto::ReceiveStats receive_stats() override { return {}; }
  void ended() override {}
};

constexpr uint16_t kOurs = 300;
constexpr uint16_t kTheirs = 4000;
const char kChallenge[] = "314159265";
const char kSecret[] = "secret";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Listener listener;
  session::OutgoingRequest request;
  request.dial = "alice:secret@pbx/200";
  request.target = session::parse_dial_string(request.dial).value_or(session::DialTarget{});
  request.capability = IAXC_FORMAT_ULAW;
  request.preferred = IAXC_FORMAT_ULAW;
  session::Millis now = 1000;
  auto call = session::Call::place(listener, kOurs, request, now);

  proto::IeList authreq;
  authreq.add_u16(proto::ie::kAuthMethods, proto::auth_method::kMd5);
  authreq.add_string(proto::ie::kChallenge, kChallenge);
  authreq.add_u16(proto::ie::kEncryption, proto::encryption_method::kAes128);
  call->on_frame(proto::make_full_frame(kTheirs, kOurs, 5, 0, 1, proto::frame_type::kIax,
                                        proto::iax_subclass::kAuthReq, proto::encode_ies(authreq)),
                 now);
  check(call->encrypted());
  listener.sent.clear();

  session::FrameCipher far(kChallenge, kSecret);
  size_t pos = 0;
  while (pos + 2 <= size) {
    const uint8_t mode = data[pos];
    const size_t length = data[pos + 1];
    pos += 2;
    Datagram d(data + pos, data + std::min(size, pos + length));
    pos += d.size();
    // The clear call numbers route the datagram to this call.
    if (d.size() >= 4 && (mode & 1)) {
      d[0] = static_cast<uint8_t>(0x80 | (kTheirs >> 8));
      d[1] = static_cast<uint8_t>(kTheirs & 0xFF);
      d[2] = static_cast<uint8_t>((d[2] & 0x80) | (kOurs >> 8));
      d[3] = static_cast<uint8_t>(kOurs & 0xFF);
    }
    if (mode & 2) {
      Datagram sealed = far.seal(d);
      if (!sealed.empty()) d = std::move(sealed);
    }
    call->on_datagram(d.data(), d.size(), now);
    now += (mode >> 2) * 50;
    call->poll(now);
  }
  for (int i = 0; i < 8 && !call->finished(); ++i) {
    now += 5000;
    call->poll(now);
  }
  // Ended or going on, nothing of it crossed in the clear.
  for (const Datagram& d : listener.sent) {
    if (session::is_clear_negotiation(d)) continue;
    check(far.open(d.data(), d.size()).has_value());
  }
  return 0;
}
