// The engine on its processing thread against a scripted server on a
// loopback socket: registration with token and MD5, an incoming call
// answered by selecting it, POKE, and a server that goes silent.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "event_log.h"
#include "iaxc.h"
#include "protocol/frame.h"
#include "protocol/ies.h"
#include "protocol/md5.h"
#include "transport/udp_socket.h"

namespace kalvane::api {
namespace {

using proto::FullFrame;
using proto::IeList;
using testing::EventLog;
namespace sub = proto::iax_subclass;
namespace ie = proto::ie;
namespace ft = proto::frame_type;

// A server that answers by script. It keeps one exchange's counters.
class ScriptedServer {
 public:
  // Port 0 lets the system pick a free port, so servers of different tests do not collide. A
  // failed open is reported with EXPECT because the ASSERT macros return from the function, which
  // a constructor does not allow.
  explicit ScriptedServer(bool ipv6 = false) : ipv6_(ipv6) {
    transport::UdpSocket::Options o;
    o.preferred_port = 0;
    o.local_address =
        ipv6 ? transport::SocketAddress::loopback_v6(0) : transport::SocketAddress::loopback_v4(0);
    EXPECT_TRUE(socket_.open(o));
  }
  // An IPv6 literal needs the brackets, or its own colons could not be told from the one before
  // the port.
  std::string address() const {
    const std::string port = std::to_string(socket_.local_port());
    return ipv6_ ? "[::1]:" + port : "127.0.0.1:" + port;
  }
  // A name for the resolver to look up (IPv4 first).
  std::string name() const {
    // For IPv6 the literal is used, since "localhost" may lead to the IPv4 address first, where
    // this socket does not listen.
    return ipv6_ ? address() : "localhost:" + std::to_string(socket_.local_port());
  }

  // The next full frame that is not an ACK, within `timeout_ms`.
  std::optional<FullFrame> next(int timeout_ms = 5000) {
    // Each round counts as 10 ms however long the poll really took, so the limit is approximate.
    for (int waited = 0; waited < timeout_ms; waited += 10) {
      uint8_t buf[4096];
      transport::SocketAddress from;
      // Reads what is already queued before polling again. Returning from inside the loop leaves
      // later datagrams in the socket, so the next call sees them in order.
      while (auto n = socket_.receive_from(buf, sizeof buf, &from)) {
        auto f = proto::decode_full(buf, *n);
        // Whatever does not decode as a full frame, such as a mini frame with audio, is passed
        // over.
        if (!f) continue;
        // Remembered before the filters below, so even an ACK or PING tells send() where the
        // engine is.
        engine_ = from;
        if (f->type == ft::kIax && f->subclass == sub::kAck) continue;
        if (f->type == ft::kIax && (f->subclass == sub::kPing || f->subclass == sub::kLagRq)) {
          continue;  // the engine measuring the round trip
        }
        return f;
      }
      socket_.poll(10);
    }
    return std::nullopt;
  }
  // Frames that do not match are dropped for good, so a test must ask for frames in the order the
  // engine sends them. The timeout starts afresh after each dropped frame, so the whole wait can
  // be longer than `timeout_ms`.
  std::optional<FullFrame> next_of(uint8_t type, uint64_t subclass, int timeout_ms = 5000) {
    while (auto f = next(timeout_ms)) {
      if (f->type == type && f->subclass == subclass) return f;
    }
    return std::nullopt;
  }

  // Keeps no counters and repeats nothing: the caller supplies both sequence numbers, with `oseq`
  // going up by one for each frame of a call. The parameters stand in another order than those of
  // make_full_frame, which takes the timestamp before the sequence numbers and the type before the
  // subclass.
  void send(uint16_t scall, uint16_t dcall, uint8_t oseq, uint8_t iseq, uint64_t subclass,
            const IeList& ies, uint32_t ts, uint8_t type = ft::kIax) {
    const auto bytes = proto::encode_full(proto::make_full_frame(scall, dcall, ts, oseq, iseq, type,
                                                                 subclass, proto::encode_ies(ies)));
    // Goes to the sender of the last frame that next() decoded, so a test has to receive something
    // from the engine before it can send.
    socket_.send_to(engine_, bytes.data(), bytes.size());
  }
  // A NEW to the engine as servers send it: an empty CALLTOKEN first, then
  // again with the token the engine hands out. False: no token came.
  bool call_in(uint16_t scall, IeList ies, uint32_t ts) {
    // A copy, so that the empty token does not end up in the second NEW beside the real one.
    IeList first = ies;
    send(scall, 0, 0, 0, sub::kNew, first.add_empty(ie::kCallToken), ts);
    auto challenge = next_of(ft::kIax, sub::kCallToken);
    if (!challenge) return false;
    // A payload that does not decode becomes an empty list and so counts as no token, instead of
    // an empty optional being dereferenced.
    const auto token =
        proto::decode_ies(challenge->payload).value_or(IeList{}).get_string(ie::kCallToken);
    if (!token) return false;
    // Destination call and sequence numbers are 0 again: the token challenge opened no call, so
    // this NEW is once more the first frame of the exchange.
    send(scall, 0, 0, 0, sub::kNew, ies.add_string(ie::kCallToken, *token), ts + 1);
    return true;
  }
  // Answers `to` with an ACK, as a server does.
  void ack(const FullFrame& to, uint16_t scall, uint8_t oseq, uint8_t iseq) {
    send(scall, to.source_call, oseq, iseq, sub::kAck, {}, to.timestamp);
  }

 private:
  bool ipv6_;
  transport::UdpSocket socket_;
  // Where send() goes: the source address of the last full frame received, unset until there is
  // one.
  transport::SocketAddress engine_;
};

// Runs each test once per address family, the parameter being true for IPv6. A test plays the
// server's side by hand on its own thread while the engine works on its processing thread, so
// whatever the engine does is awaited, either as a frame through `server` or as an event through
// the log. Most scripts begin with register_alice(), which also teaches the server the engine's
// address.
class Loopback : public ::testing::TestWithParam<bool> {
 protected:
  // As a member it is open before SetUp starts the engine and closes only after TearDown has shut
  // the engine down.
  ScriptedServer server{GetParam()};

  // The log is shared by all tests, so it is emptied first. The source port must be set before the
  // engine opens its socket, and the callback before the processing thread starts, or early events
  // would be missed.
  void SetUp() override {
    EventLog::instance().clear();
    iaxc_set_preferred_source_udp_port(0);
    ASSERT_EQ(iaxc_initialize(IAXC_AUDIO_FILE, 2), 0);
    iaxc_set_event_callback(&EventLog::callback);
    ASSERT_EQ(iaxc_start_processing_thread(), 0);
  }
  void TearDown() override {
    // The engine goes down first, so the callback is not taken away while the engine is still
    // running.
    iaxc_shutdown();
    iaxc_set_event_callback(nullptr);
  }

  // Registration up to REGACK; returns the registration id.
  int register_alice() {
    // Plays three REGREQs: a bare one answered with a token, one with the token answered with an
    // MD5 challenge, and one with the MD5 result answered with REGACK. It returns a value, so
    // ASSERT cannot be used here; each missing frame is reported with EXPECT and ends the script
    // early.
    const int id = iaxc_register("alice", "wonder", server.name().c_str());
    EXPECT_GT(id, 0);
    auto first = server.next_of(ft::kIax, sub::kRegReq);
    EXPECT_TRUE(first);
    if (!first) return id;
    // Token round trip, from call 1, unacknowledged.
    server.send(1, first->source_call, 0, 1, sub::kCallToken,
                IeList().add_string(ie::kCallToken, "123?feed"), first->timestamp);
    auto with_token = server.next_of(ft::kIax, sub::kRegReq);
    EXPECT_TRUE(with_token);
    if (!with_token) return id;
    // The token means nothing to the engine and must come back exactly as it was given.
    EXPECT_EQ(proto::decode_ies(with_token->payload)->get_string(ie::kCallToken), "123?feed");
    IeList auth;
    // MD5 is the only method offered, so the password in the clear is no possible answer.
    auth.add_u16(ie::kAuthMethods, proto::auth_method::kMd5);
    auth.add_string(ie::kChallenge, "99887766");
    auth.add_string(ie::kUsername, "alice");
    // The server now speaks from call 900 instead of 1, and its sequence starts at 0 again: the
    // token answer did not fix the server's call number, this frame does.
    server.send(900, with_token->source_call, 0, 1, sub::kRegAuth, auth, 10);
    auto answer = server.next_of(ft::kIax, sub::kRegReq);
    EXPECT_TRUE(answer);
    if (!answer) return id;
    // The expected value comes from the same helper library, so this checks that the right
    // challenge and password went into the answer, not the MD5 code itself.
    EXPECT_EQ(proto::decode_ies(answer->payload)->get_string(ie::kMd5Result),
              proto::md5_challenge_response("99887766", "wonder"));
    // Second frame from call 900, hence sequence 1. The 60 s refresh keeps a new registration from
    // falling into a short test, and the 3 waiting messages are what the registration event must
    // report.
    server.send(900, answer->source_call, 1, 2, sub::kRegAck,
                IeList().add_u16(ie::kRefresh, 60).add_u16(ie::kMsgCount, 3), 20);
    return id;
  }
};

TEST_P(Loopback, RegistersWithTokenAndMd5) {
  const int id = register_alice();
  iaxc_event e;
  // The REGACK is handled on the engine's thread, so the event may come after register_alice() has
  // returned.
  ASSERT_TRUE(EventLog::instance().wait_for(
      [](const iaxc_event& x) { return x.type == IAXC_EVENT_REGISTRATION; }, &e));
  EXPECT_EQ(e.ev.reg.id, id);
  EXPECT_EQ(e.ev.reg.reply, IAXC_REGISTRATION_REPLY_ACK);
  EXPECT_EQ(e.ev.reg.msgcount, 3);

  // Unregistering sends REGREL.
  EXPECT_EQ(iaxc_unregister(id), 0);
  // The script sends no answer to the REGREL; TearDown shuts the engine down regardless.
  auto rel = server.next_of(ft::kIax, sub::kRegRel);
  ASSERT_TRUE(rel);
  EXPECT_EQ(proto::decode_ies(rel->payload)->get_string(ie::kUsername), "alice");
}

// A program whose callback never returns must still be able to shut the
// engine down (and so to exit): shutdown gives up on the stuck thread.
TEST_P(Loopback, ShutdownReturnsWhileTheCallbackIsStuck) {
  if (GetParam()) GTEST_SKIP() << "nothing here depends on the family";
  // The hook must let events through that arrive on this thread: it already holds the gate, and
  // locking a std::mutex twice from one thread is undefined.
  const std::thread::id test_thread = std::this_thread::get_id();
  std::mutex gate;
  // Locked before the hook is installed, so the engine's thread is sure to block on it.
  std::unique_lock<std::mutex> closed(gate);
  std::atomic<bool> stuck{false};
  std::atomic<bool> released{false};
  // Refers to locals of this test, so it has to be removed, and the engine's thread has to be out
  // of it, before the test returns.
  EventLog::instance().set_hook([&](const iaxc_event& e) {
    if (e.type != IAXC_EVENT_REGISTRATION || std::this_thread::get_id() == test_thread) return;
    stuck = true;
    { std::lock_guard<std::mutex> wait(gate); }
    released = true;
  });
  register_alice();
  for (int i = 0; i < kalvane::test::ScaledWaitMs(10000) / 10 && !stuck; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(stuck) << "the registration was not reported on the engine's thread";

  // Runs on a thread of its own so that the wait can be limited; called directly, a hanging
  // shutdown would hang the test too.
  auto shutdown = std::async(std::launch::async, [] { iaxc_shutdown(); });
  const bool returned =
      shutdown.wait_for(std::chrono::milliseconds(kalvane::test::ScaledWaitMs(30000))) ==
      std::future_status::ready;
  closed.unlock();  // lets the thread go, also when shutdown hung on it
  // Waits without a limit, as the gate is open by now. Shutdown must be over before the engine is
  // initialised again below.
  shutdown.wait();
  // The thread uses this test's gate until it has left the hook.
  for (int i = 0; i < kalvane::test::ScaledWaitMs(10000) / 10 && !released; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(released);
  EventLog::instance().set_hook(nullptr);
  // Checked only now, so that a failure still leaves the stuck thread released and the hook
  // removed.
  EXPECT_TRUE(returned) << "shutdown waited for a callback that never returns";
  // The engine is usable again afterwards.
  iaxc_set_preferred_source_udp_port(0);
  ASSERT_EQ(iaxc_initialize(IAXC_AUDIO_FILE, 2), 0);
  EXPECT_EQ(iaxc_start_processing_thread(), 0);
}

TEST_P(Loopback, IncomingCallRingsAndIsAnsweredBySelectingIt) {
  register_alice();
  ASSERT_TRUE(EventLog::instance().wait_for(
      [](const iaxc_event& x) { return x.type == IAXC_EVENT_REGISTRATION; }));
  // Moves the selection away from appearance 0, where the call will arrive. It then rings
  // unselected, and selecting 0 later is what answers it.
  iaxc_select_call(1);
  IeList n;
  n.add_u16(ie::kVersion, 2);
  n.add_string(ie::kCalledNumber, "100");
  n.add_string(ie::kCallingNumber, "2001");
  n.add_string(ie::kCallingName, "Front Desk");
  // The caller prefers u-law and could also do A-law; the state event below must show u-law as the
  // format in use.
  n.add_u32(ie::kFormat, IAXC_FORMAT_ULAW);
  n.add_u32(ie::kCapability, IAXC_FORMAT_ULAW | IAXC_FORMAT_ALAW);
  ASSERT_TRUE(server.call_in(777, n, 5));
  auto accept = server.next_of(ft::kIax, sub::kAccept);
  ASSERT_TRUE(accept);
  EXPECT_EQ(accept->dest_call, 777);
  EXPECT_TRUE(server.next_of(ft::kControl, proto::control_subclass::kRinging));

  iaxc_event e;
  // Selecting appearance 1 reported appearance 0 as free, with state 0. The second condition
  // passes over that event and waits for the ringing one.
  ASSERT_TRUE(EventLog::instance().wait_for(
      [](const iaxc_event& x) { return testing::is_state(x, 0) && x.ev.call.state != 0; }, &e));
  EXPECT_EQ(e.ev.call.state, IAXC_CALL_STATE_ACTIVE | IAXC_CALL_STATE_RINGING);
  EXPECT_STREQ(e.ev.call.remote, "2001");
  EXPECT_STREQ(e.ev.call.remote_name, "Front Desk");
  EXPECT_STREQ(e.ev.call.local, "100");
  EXPECT_STREQ(e.ev.call.local_context, "");
  EXPECT_EQ(e.ev.call.format, IAXC_FORMAT_ULAW);

  // Stray controls and unknown subclasses do not end the call.
  server.send(777, accept->source_call, 1, 2, proto::control_subclass::kStopIndications, {}, 30,
              ft::kControl);
  // The server's sequence runs on by hand: 0 for the NEW, 1 for the control above, 2 here and 3
  // for the hangup. A gap would make the frame look out of order.
  server.send(777, accept->source_call, 2, 2, 0x7D, {}, 40);
  // The UNSUPPORT answer also proves that the engine has handled both stray frames before the call
  // is answered.
  auto unsupported = server.next_of(ft::kIax, sub::kUnsupport);
  ASSERT_TRUE(unsupported);

  iaxc_select_call(0);
  EXPECT_TRUE(server.next_of(ft::kControl, proto::control_subclass::kAnswer));
  ASSERT_TRUE(EventLog::instance().wait_for(
      [](const iaxc_event& x) {
        return testing::is_state(x, 0) && (x.ev.call.state & IAXC_CALL_STATE_COMPLETE);
      },
      &e));
  // An exact comparison: the ringing bit must be gone once the call is answered.
  EXPECT_EQ(e.ev.call.state,
            IAXC_CALL_STATE_ACTIVE | IAXC_CALL_STATE_COMPLETE | IAXC_CALL_STATE_SELECTED);

  // The caller hangs up.
  server.send(777, accept->source_call, 3, 3, sub::kHangup, IeList().add_u8(ie::kCauseCode, 16),
              50);
  // The call is gone but its appearance stays selected, so only that bit is left.
  ASSERT_TRUE(EventLog::instance().wait_for([](const iaxc_event& x) {
    return testing::is_state(x, 0) && x.ev.call.state == IAXC_CALL_STATE_SELECTED;
  }));
  // Cause code 16 from the hangup is shown to the user as words.
  EXPECT_TRUE(EventLog::instance().wait_for(
      [](const iaxc_event& x) { return testing::is_text(x, "Normal clearing"); }));
}

TEST_P(Loopback, PokeIsAnsweredWithPongOutsideAnyCall) {
  register_alice();
  ASSERT_TRUE(EventLog::instance().wait_for(
      [](const iaxc_event& x) { return x.type == IAXC_EVENT_REGISTRATION; }));
  // Sent to call 0, so it belongs to no call. The PONG must go to the sender's call 4242.
  server.send(4242, 0, 0, 0, sub::kPoke, IeList().add_empty(ie::kCallToken), 1234);
  auto pong = server.next_of(ft::kIax, sub::kPong);
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->dest_call, 4242);
  // The timestamp comes back unchanged, which lets the sender measure the round trip.
  EXPECT_EQ(pong->timestamp, 1234u);
  EXPECT_NE(pong->source_call, 0);
}

TEST_P(Loopback, EveryPokeOfTheRegisteredServerIsAnswered) {
  // A server behind which the user sits at a NAT pokes to keep the mapping
  // open; however fast it pokes, it is never rate limited.
  register_alice();
  ASSERT_TRUE(EventLog::instance().wait_for(
      [](const iaxc_event& x) { return x.type == IAXC_EVENT_REGISTRATION; }));
  constexpr int kPokes = 60;
  // All are sent before any answer is read, so they reach the engine as one burst.
  for (int i = 0; i < kPokes; ++i)
    server.send(static_cast<uint16_t>(5000 + i), 0, 0, 0, sub::kPoke,
                IeList().add_empty(ie::kCallToken), static_cast<uint32_t>(100 + i));
  int pongs = 0;
  // Ends after a full second without a PONG, so the count includes late answers.
  while (auto pong = server.next_of(ft::kIax, sub::kPong, 1000)) {
    // Also checks the order: the third PONG, with `pongs` at 2, must go to call 5002.
    EXPECT_EQ(pong->dest_call, 5000 + pongs);
    ++pongs;
  }
  EXPECT_EQ(pongs, kPokes);
}

TEST_P(Loopback, OutgoingCallToASilentServerEndsWithAMessage) {
  if (GetParam()) GTEST_SKIP() << "the retry timing does not depend on the family";
  const std::string dial = "bob:hush@" + server.address() + "/2001";
  ASSERT_EQ(iaxc_call(dial.c_str()), 0);
  auto first = server.next_of(ft::kIax, sub::kNew);
  ASSERT_TRUE(first);
  // The first NEW was left without an ACK or answer, so the engine sends it again with the
  // retransmission flag set.
  auto again = server.next_of(ft::kIax, sub::kNew);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->retransmitted);
  iaxc_event e;
  // The engine gives up only after its retries have run out, hence the much longer limit.
  ASSERT_TRUE(EventLog::instance().wait_for(
      [](const iaxc_event& x) { return testing::is_text(x, "no answer"); }, &e, 30000));
  // The dial string held the password; the text shown to the user must not.
  EXPECT_EQ(std::string(e.ev.text.message).find("hush"), std::string::npos);
  EXPECT_TRUE(EventLog::instance().wait_for([](const iaxc_event& x) {
    return testing::is_state(x, 0) && (x.ev.call.state & IAXC_CALL_STATE_ACTIVE) == 0;
  }));
}

TEST_P(Loopback, TransferFromTheServerRedialsOnTheSameAppearance) {
  const std::string dial = "bob:pw@" + server.address() + "/2001";
  ASSERT_EQ(iaxc_call(dial.c_str()), 0);
  auto first = server.next_of(ft::kIax, sub::kNew);
  ASSERT_TRUE(first);
  // The server accepts first, so the transfer meets a call that is already set up, from the
  // server's call 600.
  server.send(600, first->source_call, 0, 1, sub::kAccept,
              IeList().add_u32(ie::kFormat, IAXC_FORMAT_ULAW), 10);
  server.send(600, first->source_call, 1, 1, sub::kTransfer,
              IeList().add_string(ie::kCalledNumber, "3002"), 20);
  // The old call is hung up before the new one is dialled, and reading in this order checks that.
  auto hangup = server.next_of(ft::kIax, sub::kHangup);
  ASSERT_TRUE(hangup);
  EXPECT_EQ(hangup->source_call, first->source_call);
  auto second = server.next_of(ft::kIax, sub::kNew);
  ASSERT_TRUE(second);
  // The redial is a new call with a number of its own, not the old one carried on.
  EXPECT_NE(second->source_call, first->source_call);
  EXPECT_EQ(proto::decode_ies(second->payload)->get_string(ie::kCalledNumber), "3002");
  // The transfer named only a number, so the user has to come from the original dial string.
  EXPECT_EQ(proto::decode_ies(second->payload)->get_string(ie::kUsername), "bob");
  iaxc_event e;
  ASSERT_TRUE(EventLog::instance().wait_for(
      [](const iaxc_event& x) {
        return testing::is_state(x, 0) && std::string(x.ev.call.remote) == "3002";
      },
      &e));
  // The new number at the old server's address, without user or password.
  EXPECT_EQ(std::string(e.ev.call.remote_name), server.address() + "/3002");
  // Masked, because other bits, such as the selection, are not in question here.
  EXPECT_EQ(e.ev.call.state & (IAXC_CALL_STATE_ACTIVE | IAXC_CALL_STATE_OUTGOING),
            IAXC_CALL_STATE_ACTIVE | IAXC_CALL_STATE_OUTGOING);
}

// Names the runs by family, as in Families/Loopback.RegistersWithTokenAndMd5/IPv6.
INSTANTIATE_TEST_SUITE_P(Families, Loopback, ::testing::Values(false, true),
                         [](const auto& instance) { return instance.param ? "IPv6" : "IPv4"; });

}  // namespace
}  // namespace kalvane::api
