// The whole engine, through its C interface and a real UDP socket, against a
// scripted server on loopback that decodes every datagram with the protocol
// code and checks it against what servers expect. One process, one engine:
// the scenario runs as one sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "iaxc.h"
#include "tests/support/wire.h"
#include "transport/udp_socket.h"

namespace kalvane::wire {
namespace {

using transport::SocketAddress;
using transport::UdpSocket;

// Plays the server's side of registrations and calls, and asserts on the frames and callback
// events the engine produces in reply. Server learns the engine's address from the datagrams it
// receives, so a test must receive something before it can send. Events keeps the full history,
// and a test takes mark() before an action when an older event could satisfy its wait. The suite
// shares one engine, so each test must give back the calls and registrations it took.
constexpr auto kBound = std::chrono::seconds(10);  // a bound only

// Events from the engine's callback, waited for with a bound.
class Events {
 public:
  static Events& instance() {
    static Events events;
    return events;
  }
  static int callback(iaxc_event e) {
    instance().push(e);
    return 0;
  }
  void push(const iaxc_event& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(e);
    changed_.notify_all();
  }
  // Position in the event history, for waiting on what comes after it.
  size_t mark() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
  }
  // Checks the history before sleeping, so an event that arrived before the call also counts. Each
  // wake scans again from `from`, so `match` can see the same event several times; it runs under
  // the lock and must not call Events.
  bool wait_for(const std::function<bool(const iaxc_event&)>& match, size_t from = 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kBound, [&] {
      for (size_t i = from; i < events_.size(); ++i) {
        if (match(events_[i])) return true;
      }
      return false;
    });
  }
  std::vector<iaxc_event> since(size_t from) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The clamp turns a position past the end into an empty result instead of an invalid iterator.
    return {events_.begin() + static_cast<std::ptrdiff_t>(std::min(from, events_.size())),
            events_.end()};
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Only appended to, which keeps every position from mark() valid for the rest of the run.
  std::vector<iaxc_event> events_;
};

// The scripted server: one socket on 127.0.0.1.
class Server {
 public:
  // A failed open is recorded instead of asserted, so the caller decides: the IPv4 tests fail on
  // it, the IPv6 test skips.
  explicit Server(bool ipv6 = false) : ipv6_(ipv6) {
    UdpSocket::Options options;
    options.preferred_port = 0;
    options.local_address = ipv6 ? SocketAddress::loopback_v6(0) : SocketAddress::loopback_v4(0);
    opened_ = socket_.open(options, &error_);
  }

  bool opened() const { return opened_; }
  const std::string& error() const { return error_; }
  std::string host() const {
    // The brackets keep the colons of the IPv6 address apart from the one before the port.
    return (ipv6_ ? "[::1]:" : "127.0.0.1:") + std::to_string(socket_.local_port());
  }
  const SocketAddress& engine() const { return engine_; }

  // The next full frame matching `match`; everything else that arrives in
  // between (voice, other frames) is kept in `skipped`.
  std::optional<Sent> next(const std::function<bool(const Sent&)>& match) {
    // Frames are consumed in arrival order, and one put into `skipped` is not offered to a later
    // next(). Tests therefore have to wait for frames in the order the engine sends them.
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (std::chrono::steady_clock::now() < deadline) {
      std::array<uint8_t, 4096> buffer;
      SocketAddress from;
      if (auto size = socket_.receive_from(buffer.data(), buffer.size(), &from)) {
        EXPECT_TRUE(from.is_loopback()) << from.to_string();
        // Updated for each datagram, matching or not, so send() goes to wherever the engine last
        // sent from.
        engine_ = from;
        Sent s = decode_sent(Bytes(buffer.begin(), buffer.begin() + *size));
        if (match(s)) return s;
        skipped.push_back(std::move(s));
        // Drains what is already queued before polling again.
        continue;
      }
      // The short poll only paces the loop; the deadline above decides when to give up.
      socket_.poll(100);
    }
    return std::nullopt;
  }

  std::optional<Sent> next_iax(uint64_t subclass) {
    return next([subclass](const Sent& s) { return s.is_iax(subclass); });
  }

  // The ASSERTs leave only this function, not the test that called it. After a failure here the
  // test goes on and usually fails again at its next wait.
  void send(const proto::FullFrame& f) {
    const Bytes bytes = proto::encode_full(f);
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(socket_.send_to(engine_, bytes.data(), bytes.size()));
  }

  // A NEW to the engine as a server sends it: with an empty CALLTOKEN, which
  // the engine answers with a token as servers do (from call 1, the NEW's
  // timestamp echoed, unsequenced); then again with that token.
  void call_in(uint16_t caller, uint32_t ts, proto::IeList ies) {
    // A copy, so the empty CALLTOKEN does not end up in `ies`, which gets the real token for the
    // second NEW.
    proto::IeList first = ies;
    send(server_iax(caller, 0, ts, 0, 0, sub::kNew, first.add_empty(ie::kCallToken)));
    const auto challenge = next(
        [&](const Sent& s) { return s.is_iax(sub::kCallToken) && s.full->dest_call == caller; });
    ASSERT_TRUE(challenge && challenge->ies) << "no CALLTOKEN for the NEW of " << caller;
    EXPECT_EQ(challenge->full->source_call, 1);
    EXPECT_EQ(challenge->full->timestamp, ts);
    EXPECT_EQ(challenge->full->oseqno, 0);
    // The NEW had sequence number 0, so the next one expected is 1.
    EXPECT_EQ(challenge->full->iseqno, 1);
    const auto token = challenge->ies->get_string(ie::kCallToken);
    ASSERT_TRUE(token && !token->empty());
    // Sequence numbers start at 0 again: the challenge was unsequenced and opened no call.
    send(server_iax(caller, 0, ts + 1, 0, 0, sub::kNew, ies.add_string(ie::kCallToken, *token)));
  }

  std::vector<Sent> skipped;

 private:
  bool ipv6_;
  UdpSocket socket_;
  // Unset until next() has received a datagram; send() depends on it.
  SocketAddress engine_;
  bool opened_ = false;
  std::string error_;
};

class EngineWire : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("KALVANE_AUDIO_DRIVER", "null", 1);
    iaxc_set_preferred_source_udp_port(0);
    // Two appearances: the busy scenario relies on this number, filling both with ringing callers
    // before a third one calls.
    started_ = iaxc_initialize(IAXC_AUDIO_FILE, 2) == 0;
    if (!started_) return;
    // Installed before the processing thread starts, so that no event from the thread is missed.
    iaxc_set_event_callback(&Events::callback);
    started_ = iaxc_start_processing_thread() == 0;
  }
  static void TearDownTestSuite() {
    // The thread has to stop before the engine it works on is shut down.
    iaxc_stop_processing_thread();
    iaxc_shutdown();
  }
  static bool started_;
};
bool EngineWire::started_ = false;

// Later stages use what earlier ones learned: `r` and `reg_id` come back at the release,
// `ringing_call` at the hangup. The server's sequence numbers are counted by hand: oseqno rises by
// one for each sequenced frame it sends on a call, and iseqno is the number it expects next from
// the engine. Adding or removing a frame shifts the numbers after it.
TEST_F(EngineWire, RegistersCallsHangsUpAndReleasesAsServersExpect) {
  ASSERT_TRUE(started_);
  Server server;
  ASSERT_TRUE(server.opened()) << server.error();

  // --- registration: token round trip, MD5, REGACK acknowledged ---
  const int reg_id = iaxc_register("alice", "secret", server.host().c_str());
  ASSERT_GE(reg_id, 0);
  auto req = server.next_iax(sub::kRegReq);
  ASSERT_TRUE(req && req->ies);
  const uint16_t r = req->full->source_call;
  EXPECT_EQ(req->full->dest_call, 0);
  EXPECT_EQ(req->ies->get_string(ie::kUsername), "alice");
  // The empty CALLTOKEN asks for a token, and its place as last element is checked too, not just
  // its presence.
  EXPECT_EQ(req->ies->items().back().id, ie::kCallToken);
  EXPECT_TRUE(req->ies->items().back().data.empty());

  server.send(server_iax(1, r, req->full->timestamp, 0, 1, sub::kCallToken,
                         proto::IeList().add_string(ie::kCallToken, "tok")));
  req = server.next_iax(sub::kRegReq);
  ASSERT_TRUE(req && req->ies);
  EXPECT_EQ(req->full->source_call, r);
  // The token came from call 1, but that is no call to continue: the repeated request must again
  // be addressed to 0, under the same source number.
  EXPECT_EQ(req->full->dest_call, 0);
  EXPECT_EQ(req->ies->get_string(ie::kCallToken), "tok");

  constexpr uint16_t kRegServer = 0x1234;
  server.send(server_iax(kRegServer, r, 5, 0, 1, sub::kRegAuth,
                         proto::IeList()
                             .add_u16(ie::kAuthMethods, proto::auth_method::kMd5)
                             .add_string(ie::kChallenge, "180428938")
                             .add_string(ie::kUsername, "alice")));
  req = server.next_iax(sub::kRegReq);
  ASSERT_TRUE(req && req->ies);
  // REGAUTH is the first frame from the server's real call number, and the engine has to adopt it
  // from here on.
  EXPECT_EQ(req->full->dest_call, kRegServer);
  // The outgoing call below uses the same challenge and secret and so expects the same digest.
  // Changing either input means changing both expectations.
  EXPECT_EQ(req->ies->get_string(ie::kMd5Result), "ad6f1465dc23c099d22124a6fec4cd54");

  const auto regack =
      server_iax(kRegServer, r, 9, 1, 2, sub::kRegAck, proto::IeList().add_u16(ie::kRefresh, 60));
  server.send(regack);
  // An ACK repeats the timestamp of the frame it confirms. Asking for 9 therefore skips an ACK of
  // the REGAUTH, which was sent with 5.
  const auto ack = server.next([&](const Sent& s) {
    return s.is_iax(sub::kAck) && s.full->dest_call == kRegServer && s.full->timestamp == 9;
  });
  ASSERT_TRUE(ack);
  // After the token round the engine sent requests 0 and 1 and received frames 0 and 1, so both
  // counters stand at 2.
  expect_ack_of(*ack, regack, r, 2, 2);
  EXPECT_TRUE(Events::instance().wait_for([&](const iaxc_event& e) {
    return e.type == IAXC_EVENT_REGISTRATION && e.ev.reg.id == reg_id &&
           e.ev.reg.reply == IAXC_REGISTRATION_REPLY_ACK;
  }));

  // --- a qualify POKE is answered with PONG echoing its timestamp ---
  server.send(
      server_iax(0x2345, 0, 77, 0, 0, sub::kPoke, proto::IeList().add_empty(ie::kCallToken)));
  const auto pong = server.next(
      [](const Sent& s) { return s.is_iax(sub::kPong) && s.full->dest_call == 0x2345; });
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->full->timestamp, 77u);
  // The POKE was addressed to call 0, yet the answer must carry a source number of its own.
  EXPECT_NE(pong->full->source_call, 0);

  // --- an outgoing call: NEW, AUTHREP, ACCEPT acknowledged, answer, hangup ---
  const std::string dial = "alice:secret@" + server.host() + "/100";
  ASSERT_GE(iaxc_call(dial.c_str()), 0);
  const auto new_frame = server.next_iax(sub::kNew);
  ASSERT_TRUE(new_frame && new_frame->ies);
  const uint16_t c = new_frame->full->source_call;
  EXPECT_NE(c, r);  // a call never shares a registration's number
  EXPECT_EQ(new_frame->full->dest_call, 0);
  EXPECT_EQ(new_frame->ies->items().front().id, ie::kVersion);
  EXPECT_EQ(new_frame->ies->items().back().id, ie::kCallToken);
  EXPECT_EQ(new_frame->ies->get_string(ie::kCalledNumber), "100");
  EXPECT_EQ(new_frame->ies->get_string(ie::kUsername), "alice");
  // The secret is part of the dial string but must not travel in the clear; it is only used for
  // the digest below.
  EXPECT_FALSE(new_frame->ies->has(ie::kPassword));
  const auto capability = new_frame->ies->get_u32(ie::kCapability);
  ASSERT_TRUE(capability.has_value());
  EXPECT_NE(*capability & IAXC_FORMAT_ULAW, 0u);

  constexpr uint16_t kCallServer = 0x3456;
  // This server skips the token round although the NEW offered one, so the engine has to go
  // straight on to authentication. The iseqno of 1 confirms the NEW.
  server.send(server_iax(kCallServer, c, 4, 0, 1, sub::kAuthReq,
                         proto::IeList()
                             .add_u16(ie::kAuthMethods, proto::auth_method::kMd5)
                             .add_string(ie::kChallenge, "180428938")
                             .add_string(ie::kUsername, "alice")));
  const auto authrep = server.next_iax(sub::kAuthRep);
  ASSERT_TRUE(authrep && authrep->ies);
  EXPECT_EQ(authrep->full->dest_call, kCallServer);
  EXPECT_EQ(authrep->ies->get_string(ie::kMd5Result), "ad6f1465dc23c099d22124a6fec4cd54");

  const auto accept = server_iax(kCallServer, c, 8, 1, 2, sub::kAccept,
                                 proto::IeList()
                                     .add_u32(ie::kFormat, IAXC_FORMAT_ULAW)
                                     .add_bitmask64(ie::kFormat2, IAXC_FORMAT_ULAW));
  server.send(accept);
  const auto accept_ack =
      server.next([](const Sent& s) { return s.is_iax(sub::kAck) && s.full->timestamp == 8; });
  ASSERT_TRUE(accept_ack);
  // NEW and AUTHREP were the engine's frames 0 and 1, AUTHREQ and ACCEPT the server's, hence 2 and
  // 2.
  expect_ack_of(*accept_ack, accept, c, 2, 2);

  // The iseqno stays at 2, because the engine's ACK in between uses up no sequence number.
  server.send(server_frame(kCallServer, c, 12, 2, 2, ft::kControl, ctl::kRinging));
  server.send(server_frame(kCallServer, c, 16, 3, 2, ft::kControl, ctl::kAnswer));
  // Searches the whole history without a mark: no other test here answers an outgoing call.
  EXPECT_TRUE(Events::instance().wait_for([](const iaxc_event& e) {
    return e.type == IAXC_EVENT_STATE && (e.ev.call.state & IAXC_CALL_STATE_COMPLETE) &&
           (e.ev.call.state & IAXC_CALL_STATE_OUTGOING);
  }));

  iaxc_dump_call();
  const auto hangup = server.next_iax(sub::kHangup);
  ASSERT_TRUE(hangup && hangup->ies);
  EXPECT_EQ(hangup->full->dest_call, kCallServer);
  EXPECT_EQ(hangup->full->source_call, c);
  EXPECT_EQ(hangup->ies->get_u8(ie::kCauseCode), 16);
  // The server has sent frames 0 to 3, so its ACK carries 4. The cast keeps the sum in the
  // one-byte sequence field, where 255 is followed by 0. Without this ACK the engine would repeat
  // the HANGUP into the stages that follow.
  server.send(server_iax(kCallServer, c, hangup->full->timestamp, 4,
                         static_cast<uint8_t>(hangup->full->oseqno + 1), sub::kAck));

  // Voice the engine sent while the call was up started with a full frame.
  for (const auto& s : server.skipped) {
    // Only frames before the first full voice frame matter, as mini frames are legal after it. A
    // call that sent no voice at all passes as well.
    if (s.full && s.full->type == ft::kVoice) break;
    EXPECT_FALSE(s.mini.has_value()) << "mini frame before the first full voice frame";
  }

  // --- an incoming call: ACCEPT before RINGING, ANSWER, the server hangs up ---
  constexpr uint16_t kCaller = 0x5000;
  // Drops the frames of the previous call, so that the check for an early RINGING looks at this
  // call alone.
  server.skipped.clear();
  server.call_in(kCaller, 3,
                 proto::IeList()
                     .add_u16(ie::kVersion, 2)
                     .add_string(ie::kCalledNumber, "alice")
                     .add_string(ie::kCallingNumber, "100")
                     .add_string(ie::kCallingName, "Bob")
                     .add_u32(ie::kFormat, IAXC_FORMAT_ULAW)
                     .add_u32(ie::kCapability, IAXC_FORMAT_ULAW | IAXC_FORMAT_GSM));
  const auto in_accept = server.next_iax(sub::kAccept);
  ASSERT_TRUE(in_accept && in_accept->ies);
  const uint16_t callee = in_accept->full->source_call;
  EXPECT_EQ(in_accept->full->dest_call, kCaller);
  // Only the NEW that carried the token counts; had the first one been counted too, this would be
  // 2.
  EXPECT_EQ(in_accept->full->iseqno, 1);
  EXPECT_EQ(in_accept->ies->get_u32(ie::kFormat), static_cast<uint32_t>(IAXC_FORMAT_ULAW));
  // Waiting for ACCEPT moved everything that arrived ahead of it into `skipped`, so a RINGING
  // found there was sent too early.
  for (const auto& s : server.skipped) {
    EXPECT_FALSE(s.is(ft::kControl, ctl::kRinging)) << "RINGING before ACCEPT";
  }
  const auto in_ringing =
      server.next([](const Sent& s) { return s.is(ft::kControl, ctl::kRinging); });
  ASSERT_TRUE(in_ringing);
  EXPECT_EQ(in_ringing->full->dest_call, kCaller);
  int ringing_call = -1;
  ASSERT_TRUE(Events::instance().wait_for([&](const iaxc_event& e) {
    // The call dialled earlier also involved 100, so the direction flag is needed to pick out the
    // incoming one.
    const bool match = e.type == IAXC_EVENT_STATE && (e.ev.call.state & IAXC_CALL_STATE_RINGING) &&
                       !(e.ev.call.state & IAXC_CALL_STATE_OUTGOING) &&
                       std::string(e.ev.call.remote) == "100";
    if (match) ringing_call = e.ev.call.callNo;
    return match;
  }));
  iaxc_answer_call(ringing_call);
  const auto in_answer =
      server.next([](const Sent& s) { return s.is(ft::kControl, ctl::kAnswer); });
  ASSERT_TRUE(in_answer);
  EXPECT_EQ(in_answer->full->source_call, callee);
  EXPECT_EQ(in_answer->full->dest_call, kCaller);

  // Frame 1 on this call, following the NEW. Its iseqno is one past the ANSWER and so confirms all
  // the engine has sent up to there.
  const auto their_hangup = server_iax(kCaller, callee, 500, 1, in_answer->full->oseqno + 1,
                                       sub::kHangup, proto::IeList().add_u8(ie::kCauseCode, 16));
  // Taken before the hangup goes out. An earlier call may have left an inactive state for the same
  // appearance in the history, and without the mark the wait could succeed on that.
  const size_t before_hangup = Events::instance().mark();
  server.send(their_hangup);
  const auto hangup_ack =
      server.next([](const Sent& s) { return s.is_iax(sub::kAck) && s.full->timestamp == 500; });
  ASSERT_TRUE(hangup_ack);
  expect_ack_of(*hangup_ack, their_hangup, callee, in_answer->full->oseqno + 1, 2);
  EXPECT_TRUE(Events::instance().wait_for(
      [&](const iaxc_event& e) {
        return e.type == IAXC_EVENT_STATE && e.ev.call.callNo == ringing_call &&
               !(e.ev.call.state & IAXC_CALL_STATE_ACTIVE);  // free; may stay selected
      },
      before_hangup));

  // --- every appearance ringing: the next caller is refused as busy ---
  const auto ring_in = [&](uint16_t caller) {
    // The calling number is the call number in decimal, such as 20736 for 0x5100, which gives each
    // caller a different one.
    server.call_in(caller, 3,
                   proto::IeList()
                       .add_u16(ie::kVersion, 2)
                       .add_string(ie::kCalledNumber, "alice")
                       .add_string(ie::kCallingNumber, std::to_string(caller))
                       .add_u32(ie::kFormat, IAXC_FORMAT_ULAW)
                       .add_u32(ie::kCapability, IAXC_FORMAT_ULAW));
  };
  std::vector<std::pair<uint16_t, uint16_t>> ringing;  // (caller, our number)
  // Neither call is answered: ringing alone is enough to occupy an appearance.
  for (uint16_t caller : {0x5100, 0x5101}) {
    ring_in(caller);
    const auto accepted = server.next(
        [&](const Sent& s) { return s.is_iax(sub::kAccept) && s.full->dest_call == caller; });
    ASSERT_TRUE(accepted);
    ringing.emplace_back(caller, accepted->full->source_call);
  }
  ring_in(0x5102);
  const auto busy = server.next(
      [](const Sent& s) { return s.is_iax(sub::kReject) && s.full->dest_call == 0x5102; });
  ASSERT_TRUE(busy && busy->ies);
  // The refusal has its own cause, 17, where the ordinary hangups in this scenario carry 16.
  EXPECT_EQ(busy->ies->get_u8(ie::kCauseCode), 17);
  EXPECT_EQ(busy->full->iseqno, 1);  // acknowledges the NEW
  // Confirms the REJECT, so that the engine does not keep repeating it.
  server.send(server_iax(0x5102, busy->full->source_call, busy->full->timestamp, 1,
                         static_cast<uint8_t>(busy->full->oseqno + 1), sub::kAck));
  for (const auto& [caller, ours] : ringing) {
    // The iseqno of 2 covers ACCEPT and RINGING, the engine's frames 0 and 1. Hanging up both
    // callers frees the appearances for the tests that follow.
    const auto bye = server_iax(caller, ours, 600, 1, 2, sub::kHangup,
                                proto::IeList().add_u8(ie::kCauseCode, 16));
    server.send(bye);
    // Both hangups use timestamp 600, so only the destination call tells their ACKs apart.
    const auto bye_ack = server.next([&](const Sent& s) {
      return s.is_iax(sub::kAck) && s.full->dest_call == caller && s.full->timestamp == 600;
    });
    ASSERT_TRUE(bye_ack);
  }

  // --- release: REGREL on a fresh call number ---
  iaxc_unregister(reg_id);
  const auto rel = server.next_iax(sub::kRegRel);
  ASSERT_TRUE(rel && rel->ies);
  EXPECT_NE(rel->full->source_call, r);
  EXPECT_EQ(rel->full->dest_call, 0);
  EXPECT_EQ(rel->ies->get_string(ie::kUsername), "alice");
  EXPECT_EQ(rel->ies->items().back().id, ie::kCallToken);
  // The release is confirmed at once, without a token or authentication round, from a server
  // number not used before.
  server.send(server_iax(0x4567, rel->full->source_call, rel->full->timestamp, 0, 1, sub::kRegAck,
                         proto::IeList().add_string(ie::kUsername, "alice")));
}

// The engine's one socket serves IPv6 servers too.
// What a NEW offers after iaxc_set_formats: a preferred format that cannot
// be used (no codec, or not allowed) gives way to the lowest usable allowed
// one, and the user is told; a usable one goes out as it is.
TEST_F(EngineWire, NewOffersAUsablePreferredFormatAndTellsWhenItHadToChoose) {
  ASSERT_TRUE(started_);
  constexpr int kNarrow = IAXC_FORMAT_ULAW | IAXC_FORMAT_ALAW | IAXC_FORMAT_GSM;
  // `preferred` and `allowed` go into iaxc_set_formats; `format` and `capability` are what the NEW
  // must then carry. In the first row iLBC is allowed but cannot be coded, so it disappears from
  // the capability and GSM, the lowest of the remaining three, takes its place. In the second GSM
  // is usable but not allowed, which leaves u-law as the lowest.
  const struct {
    const char* what;
    int preferred, allowed, format, capability;
    const char* told;  // what the notice says instead; null: no notice
  } cases[] = {
      {"iLBC preferred among codable ones", IAXC_FORMAT_ILBC, kNarrow | IAXC_FORMAT_ILBC,
       IAXC_FORMAT_GSM, kNarrow, "(format 1024) is not one this engine can code; GSM is preferred"},
      {"preferred not allowed", IAXC_FORMAT_GSM, IAXC_FORMAT_ULAW | IAXC_FORMAT_ALAW,
       IAXC_FORMAT_ULAW, IAXC_FORMAT_ULAW | IAXC_FORMAT_ALAW,
       "(GSM) is not among the allowed codecs; u-law is preferred"},
      {"usable preferred", IAXC_FORMAT_ALAW, kNarrow, IAXC_FORMAT_ALAW, kNarrow, nullptr},
      {"wideband preferred", IAXC_FORMAT_OPUS, IAXC_FORMAT_OPUS | IAXC_FORMAT_ULAW,
       IAXC_FORMAT_OPUS, IAXC_FORMAT_OPUS | IAXC_FORMAT_ULAW, nullptr},
  };
  for (const auto& c : cases) {
    // A new socket for each case, so repeats of an earlier case's frames cannot be taken for this
    // one's.
    Server server;
    ASSERT_TRUE(server.opened()) << server.error();
    // Set before iaxc_set_formats, because the notice comes from that call and not from dialling.
    const size_t mark = Events::instance().mark();
    iaxc_set_formats(c.preferred, c.allowed);
    const std::string dial = ":@" + server.host() + "/100";
    const int appearance = iaxc_call(dial.c_str());
    ASSERT_GE(appearance, 0) << c.what;
    const auto new_frame = server.next_iax(sub::kNew);
    ASSERT_TRUE(new_frame && new_frame->ies) << c.what;
    const proto::IeList& ies = *new_frame->ies;
    // Opus sits at wire bit 34, beyond the 32-bit element.
    const uint64_t wire = c.format == IAXC_FORMAT_OPUS ? uint64_t{1} << 34 : uint64_t(c.format);
    EXPECT_EQ(ies.get_bitmask64(ie::kFormat2), std::optional<uint64_t>(wire)) << c.what;
    // The cast keeps the low 32 bits. For Opus, 1 << 34 becomes 0, so the old element must be
    // present with the value 0 while FORMAT2 holds the real format.
    EXPECT_EQ(ies.get_u32(ie::kFormat), std::optional<uint32_t>(static_cast<uint32_t>(wire)))
        << c.what;
    const uint32_t narrow_capability = c.capability & 0xFFFF;
    EXPECT_EQ(ies.get_u32(ie::kCapability), narrow_capability) << c.what;
    // The call's first state event comes after any notice set_formats gave.
    ASSERT_TRUE(Events::instance().wait_for(
        [&](const iaxc_event& e) {
          return e.type == IAXC_EVENT_STATE && e.ev.call.callNo == appearance;
        },
        mark))
        << c.what;
    std::string told;
    for (const iaxc_event& e : Events::instance().since(mark)) {
      if (e.type == IAXC_EVENT_STATE) break;
      // The word "preferred" singles out the notice about the choice of format from other notices.
      if (e.type == IAXC_EVENT_TEXT && e.ev.text.type == IAXC_TEXT_TYPE_NOTICE &&
          std::string(e.ev.text.message).find("preferred") != std::string::npos) {
        told = e.ev.text.message;
      }
    }
    if (c.told) {
      // A partial match, since the table leaves out the beginning of the message.
      EXPECT_NE(told.find(c.told), std::string::npos) << c.what << ": " << told;
    } else {
      EXPECT_EQ(told, "") << c.what;
    }
    // The server never answered the NEW, so the call has to be ended here: four cases share two
    // appearances.
    iaxc_dump_call();
    ASSERT_TRUE(server.next_iax(sub::kHangup)) << c.what;
  }
}

TEST_F(EngineWire, RegistersWithAServerOnIpv6Loopback) {
  ASSERT_TRUE(started_);
  Server server(true);
  // A machine without IPv6 loopback is no failure of the engine, so the test is skipped there.
  if (!server.opened()) GTEST_SKIP() << "no IPv6 loopback: " << server.error();
  const int reg_id = iaxc_register("bob", "", server.host().c_str());
  ASSERT_GE(reg_id, 0);
  const auto req = server.next_iax(sub::kRegReq);
  ASSERT_TRUE(req && req->ies);
  // Shows that the request really came from an IPv6 address.
  EXPECT_TRUE(server.engine().is_v6());
  EXPECT_EQ(req->ies->get_string(ie::kUsername), "bob");
  const uint16_t r = req->full->source_call;
  // Accepts the first request directly, with no token or challenge. Each side has then sent just
  // frame 0, which is why the ACK below is expected with 1 and 1.
  const auto regack =
      server_iax(0x6000, r, 4, 0, 1, sub::kRegAck, proto::IeList().add_u16(ie::kRefresh, 60));
  server.send(regack);
  const auto ack = server.next([](const Sent& s) { return s.is_iax(sub::kAck); });
  ASSERT_TRUE(ack);
  expect_ack_of(*ack, regack, r, 1, 1);
  // The history may still hold the acknowledgement of another test's registration, so the id has
  // to match as well.
  EXPECT_TRUE(Events::instance().wait_for([&](const iaxc_event& e) {
    return e.type == IAXC_EVENT_REGISTRATION && e.ev.reg.id == reg_id &&
           e.ev.reg.reply == IAXC_REGISTRATION_REPLY_ACK;
  }));
  iaxc_unregister(reg_id);
  const auto rel = server.next_iax(sub::kRegRel);
  ASSERT_TRUE(rel);
  // Answers the release so that the engine has no unconfirmed request left to repeat when the test
  // ends.
  server.send(server_iax(0x6001, rel->full->source_call, rel->full->timestamp, 0, 1, sub::kRegAck));
}

}  // namespace
}  // namespace kalvane::wire
