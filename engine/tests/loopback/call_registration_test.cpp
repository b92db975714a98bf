// Which registration an incoming call came through, through the C interface
// against the test peer: two accounts at one server, a call from a peer we
// are not registered with, and an outgoing call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "event_log.h"
#include "iaxc.h"
#include "peer_process.h"

namespace {

using kalvane::api::testing::EventLog;
using kalvane::test::JsonField;
using kalvane::test::PeerProcess;

// The test starts both peers, brings the engine up, waits until two registrations are
// acknowledged, then lets each table row ring one call in through RingAndRefuse. Engine events
// arrive through the EventLog singleton, which WaitEvent searches with a predicate for up to 15
// seconds; a timeout leaves the zeroed event, so callers check its type. The peers are steered
// with JSON commands and observed through the lines they print. Calls run one after another,
// because a new ring is recognised by its state bits alone and not by its caller.
iaxc_event WaitEvent(const std::function<bool(const iaxc_event &)> &match) {
  iaxc_event found{};
  EventLog::instance().wait_for(match, &found, 15000);
  return found;
}

bool RingingIn(const iaxc_event &e) {
  return e.type == IAXC_EVENT_STATE && (e.ev.call.state & IAXC_CALL_STATE_RINGING) &&
         !(e.ev.call.state & IAXC_CALL_STATE_OUTGOING);
}

// The appearance number is compared as well as the cleared ACTIVE bit, so another appearance going
// idle does not end the wait.
bool Freed(const iaxc_event &e, int call) {
  return e.type == IAXC_EVENT_STATE && e.ev.call.callNo == call &&
         !(e.ev.call.state & IAXC_CALL_STATE_ACTIVE);
}

// The peers are started with port 0 and report the port they got, so the address can be built only
// after the listening line. A timeout gives an empty string.
std::string StartPeer(PeerProcess &peer) {
  const std::string listening = peer.WaitFor("\"event\": \"listening\"", 10000);
  return listening.empty() ? std::string() : "127.0.0.1:" + JsonField(listening, "port");
}

// Rings a call in from `peer`, checks the registration it is put down to
// while it rings and after it was refused; the appearance it used.
void RingAndRefuse(PeerProcess &peer, const std::string &call, int expected,
                   const std::string &what) {
  ASSERT_TRUE(peer.Send(call)) << what;
  const iaxc_event ring = WaitEvent(RingingIn);
  ASSERT_EQ(ring.type, IAXC_EVENT_STATE) << what << ": the call did not ring";
  const int n = ring.ev.call.callNo;
  EXPECT_EQ(iaxc_call_registration(n), expected) << what << ", ringing";
  iaxc_reject_call_number(n, 0);
  ASSERT_EQ(WaitEvent([n](const iaxc_event &e) { return Freed(e, n); }).type, IAXC_EVENT_STATE)
      << what << ": the appearance was not freed";
  // The program files the call once it has ended.
  EXPECT_EQ(iaxc_call_registration(n), expected) << what << ", after the end";
  // Waiting for the peer's own report as well keeps the next row from starting while the far end
  // is still handling this refusal.
  ASSERT_FALSE(peer.WaitFor("\"event\": \"rejected\"", 10000).empty()) << what;
}

TEST(CallRegistration, IncomingCallsNameTheRegistrationTheyCameThrough) {
  PeerProcess server({PYTHON3, IAXPEER_PY, "--port", "0", "--user", "alice:s3cret", "--user",
                      "bob:b0b", "--require-calltoken"});
  PeerProcess stranger({PYTHON3, IAXPEER_PY, "--port", "0", "--require-calltoken"});
  const std::string host = StartPeer(server);
  ASSERT_FALSE(host.empty()) << "the server peer did not start";
  ASSERT_FALSE(StartPeer(stranger).empty()) << "the other peer did not start";

  setenv("KALVANE_AUDIO_DRIVER", "null", 1);
  iaxc_set_preferred_source_udp_port(0);
  iaxc_set_event_callback(&EventLog::callback);
  iaxc_set_accept_direct_calls(1);
  ASSERT_EQ(iaxc_initialize(IAXC_AUDIO_SOUNDCARD, 4), 0);
  ASSERT_EQ(iaxc_start_processing_thread(), 0);
  // The engine also asked for port 0, so its address for the stranger to dial is known only after
  // it has started.
  const std::string engine = "127.0.0.1:" + std::to_string(iaxc_local_udp_port());

  const int alice = iaxc_register("alice", "s3cret", host.c_str());
  const int bob = iaxc_register("bob", "b0b", host.c_str());
  ASSERT_GE(alice, 0);
  ASSERT_GE(bob, 0);
  // The third table row depends on this order: number 600 belongs to neither account, and the row
  // expects the id of the earlier registration.
  ASSERT_LT(alice, bob) << "alice is the first registration at the server";
  for (int id : {alice, bob}) {
    ASSERT_EQ(WaitEvent([id](const iaxc_event &e) {
                return e.type == IAXC_EVENT_REGISTRATION && e.ev.reg.id == id &&
                       e.ev.reg.reply == IAXC_REGISTRATION_REPLY_ACK;
              }).type,
              IAXC_EVENT_REGISTRATION)
        << "registration " << id << " was not acknowledged";
  }

  struct Case {
    const char *what;
    PeerProcess *from;
    std::string call;
    int expected;
  };
  // The last row dials "bob", the name of a registered account, and still expects -1: a matching
  // number is not enough when the call comes from another server.
  const Case cases[] = {
      {"bob called at the shared server", &server,
       R"({"cmd": "call", "to": "bob", "number": "bob", "num": "2001"})", bob},
      {"alice called at the shared server", &server,
       R"({"cmd": "call", "to": "alice", "number": "alice", "num": "2002"})", alice},
      {"a number of no account: the first registration", &server,
       R"({"cmd": "call", "to": "bob", "number": "600", "num": "2003"})", alice},
      {"a peer we are not registered with", &stranger,
       R"({"cmd": "call", "to": ")" + engine + R"(", "number": "bob", "num": "2004"})", -1},
  };
  // A failed ASSERT inside RingAndRefuse returns from that helper only, so the remaining rows
  // still run.
  for (const Case &c : cases) RingAndRefuse(*c.from, c.call, c.expected, c.what);

  // An outgoing call came through no registration, also on an appearance
  // that held an incoming one.
  const std::string dial = "alice:s3cret@" + host + "/200";
  const int out = iaxc_call(dial.c_str());
  ASSERT_GE(out, 0);
  EXPECT_EQ(iaxc_call_registration(out), -1) << "outgoing";
  ASSERT_FALSE(server.WaitFor("\"event\": \"call_new\"", 10000).empty());
  // iaxc_dump_call takes no call number, so the outgoing call is selected first to make it the one
  // that is hung up.
  iaxc_select_call(out);
  iaxc_dump_call();
  ASSERT_EQ(WaitEvent([out](const iaxc_event &e) { return Freed(e, out); }).type, IAXC_EVENT_STATE);
  EXPECT_EQ(iaxc_call_registration(out), -1) << "after an outgoing call ended";
  EXPECT_EQ(iaxc_call_registration(-1), -1);
  EXPECT_EQ(iaxc_call_registration(4), -1) << "past the last appearance";

  iaxc_stop_processing_thread();
  iaxc_shutdown();
}

}  // namespace
