// What the registration puts on the wire, checked frame by frame against the
// exchange a server expects: REGREQ with an empty call token last, the token
// round trip, the MD5 answer to REGAUTH, the ACK of REGACK/REGREJ, renewal
// and release.
#include <gtest/gtest.h>

#include "iaxc.h"
#include "protocol/md5.h"
#include "session/registration.h"
#include "tests/support/wire.h"

namespace kalvane::wire {
namespace {

using session::Millis;

// The REGAUTH and later server frames come from this call number, while the CALLTOKEN frame comes
// from call 1. The two differ so that a test can tell which frame the registration took its
// destination call from.
constexpr uint16_t kServerCall = 0x1234;
constexpr const char* kToken = "1700000000?0123456789abcdef0123456789abcdef01234567";

// Takes the place of the registration's owner and only records what it is told. Replies and
// message counts are pushed together, so equal indexes belong to the same report.
class Listener : public session::RegistrationListener {
 public:
  void transmit(const session::Datagram& d) override { recorder.record(d); }
  void reply(int r, int m) override {
    replies.push_back(r);
    msgcounts.push_back(m);
  }
  void text(int, const std::string& m) override { texts.push_back(m); }
  // Hands out 100, 101, 102 and so on. It is never 0 in these short tests, and a second
  // transaction gets a different number from the first, which the renewal test relies on.
  uint16_t new_call_number() override { return next_call++; }

  Recorder recorder;
  std::vector<int> replies, msgcounts;
  std::vector<std::string> texts;
  uint16_t next_call = 100;
};

// Drives one registration by hand: the tests move now_, feed in server frames and collect what was
// sent. listener_ must stay declared before reg_, because members are constructed in declaration
// order and reg_ is given the listener in its constructor.
class RegistrationWire : public ::testing::Test {
 protected:
  RegistrationWire() : reg_(listener_, session::Account{"alice", "secret", "127.0.0.1"}) {}

  // Starts the exchange and returns the first REGREQ.
  Sent start() {
    reg_.address_ready(now_);
    auto sent = listener_.recorder.take();
    // EXPECT rather than ASSERT, since a fatal gtest assertion returns without a value and cannot
    // be used in a function that returns one.
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? Sent{} : sent[0];
  }

  // Returns only what this one frame caused, provided that earlier output was already taken from
  // the recorder.
  std::vector<Sent> deliver(const proto::FullFrame& f) {
    reg_.on_frame(f, now_);
    return listener_.recorder.take();
  }

  // Runs start -> CALLTOKEN -> REGAUTH and returns the answering REGREQ.
  Sent through_auth(uint16_t methods, Sent* first_out = nullptr) {
    const Sent first = start();
    if (first_out) *first_out = first;
    const uint16_t r = first.full->source_call;
    now_ += 5;
    // The server addresses the caller's own call number r and echoes the first request's
    // timestamp. The reply to this frame is dropped here because the CallTokenReply test checks
    // it.
    deliver(server_iax(1, r, first.full->timestamp, 0, 1, sub::kCallToken,
                       proto::IeList().add_string(ie::kCallToken, kToken)));
    now_ += 5;
    proto::IeList auth;
    auth.add_u16(ie::kAuthMethods, methods)
        .add_string(ie::kChallenge, "180428938")
        .add_string(ie::kUsername, "alice");
    // Kept in a member so that an ACK can be compared with the very frame it answers.
    last_server_ = server_iax(kServerCall, r, 7, 0, 1, sub::kRegAuth, auth);
    const auto sent = deliver(last_server_);
    const Sent* req = find_iax(sent, sub::kRegReq);
    EXPECT_NE(req, nullptr);
    EXPECT_EQ(count_iax(sent, sub::kRegReq), 1u);
    // A separate ACK is optional at this point, as the new REGREQ already carries the raised
    // iseqno. If one is sent, it must still match the REGAUTH.
    for (const auto& s : sent) {
      if (s.is_iax(sub::kAck)) expect_ack_of(s, last_server_, r, 1, 1);
    }
    // req points into the local vector, so the frame is copied out before that vector is
    // destroyed.
    return req ? *req : Sent{};
  }

  Listener listener_;
  session::Registration reg_;
  Millis now_ = 1000000;
  proto::FullFrame last_server_;
};

TEST_F(RegistrationWire, FirstRequestHasUserRefreshAndAnEmptyTokenLast) {
  const Sent req = start();
  ASSERT_TRUE(req.is_iax(sub::kRegReq));
  EXPECT_NE(req.full->source_call, 0);
  EXPECT_EQ(req.full->dest_call, 0);
  EXPECT_EQ(req.full->oseqno, 0);
  EXPECT_EQ(req.full->iseqno, 0);
  EXPECT_FALSE(req.full->retransmitted);
  ASSERT_TRUE(req.ies.has_value());
  EXPECT_EQ(req.ies->get_string(ie::kUsername), "alice");
  const auto refresh = req.ies->get_u16(ie::kRefresh);
  ASSERT_TRUE(refresh.has_value());
  EXPECT_GT(*refresh, 0);
  // No credentials may appear yet, in clear or hashed: the server has neither named its methods
  // nor sent a challenge.
  EXPECT_FALSE(req.ies->has(ie::kPassword));
  EXPECT_FALSE(req.ies->has(ie::kMd5Result));
  ASSERT_FALSE(req.ies->empty());
  EXPECT_EQ(req.ies->items().back().id, ie::kCallToken);
  EXPECT_TRUE(req.ies->items().back().data.empty());
}

TEST_F(RegistrationWire, CallTokenReplyIsAnsweredByTheSameRequestWithTheToken) {
  const Sent first = start();
  const uint16_t r = first.full->source_call;
  // Moves the clock so that the timestamp check below can tell a newly built request from a
  // retransmission, which would repeat the old timestamp. The sequence numbers still start again
  // at 0 and 0.
  now_ += 20;
  const auto sent = deliver(server_iax(1, r, first.full->timestamp, 0, 1, sub::kCallToken,
                                       proto::IeList().add_string(ie::kCallToken, kToken)));
  // No ACK for the token frame: only the request goes again.
  ASSERT_EQ(sent.size(), 1u);
  const Sent& again = sent[0];
  ASSERT_TRUE(again.is_iax(sub::kRegReq));
  EXPECT_EQ(again.full->source_call, r);
  EXPECT_EQ(again.full->dest_call, 0);  // not the token frame's source 1
  EXPECT_EQ(again.full->oseqno, 0);
  EXPECT_EQ(again.full->iseqno, 0);
  EXPECT_GT(again.full->timestamp, first.full->timestamp);
  EXPECT_EQ(again.ies->get_string(ie::kCallToken), kToken);
  EXPECT_EQ(again.ies->get_string(ie::kUsername), "alice");
  EXPECT_TRUE(again.ies->has(ie::kRefresh));
}

TEST_F(RegistrationWire, RegAuthIsAnsweredWithTheMd5OfChallengeAndSecret) {
  const Sent req = through_auth(proto::auth_method::kMd5);
  ASSERT_TRUE(req.full.has_value());
  // From here on the destination is the call number that REGAUTH came from. The first REGREQ was
  // number 0, so this one is 1, and having received the server's frame 0 it expects 1 next.
  EXPECT_EQ(req.full->dest_call, kServerCall);
  EXPECT_EQ(req.full->oseqno, 1);
  EXPECT_EQ(req.full->iseqno, 1);
  // The digest is written out instead of being computed here, so an error in the hashing code
  // cannot cancel itself out. It belongs to the challenge in through_auth() and the account secret
  // in the fixture, and must change with either of them.
  EXPECT_EQ(req.ies->get_string(ie::kMd5Result), "ad6f1465dc23c099d22124a6fec4cd54");
  EXPECT_EQ(req.ies->get_string(ie::kUsername), "alice");
  EXPECT_FALSE(req.ies->has(ie::kPassword));
}

TEST_F(RegistrationWire, Md5WinsWhenPlaintextIsOfferedToo) {
  const Sent req = through_auth(proto::auth_method::kMd5 | proto::auth_method::kPlaintext);
  ASSERT_TRUE(req.ies.has_value());
  EXPECT_TRUE(req.ies->has(ie::kMd5Result));
  EXPECT_FALSE(req.ies->has(ie::kPassword));  // the secret never crosses in clear
}

TEST_F(RegistrationWire, RegAckIsAcknowledgedAndReported) {
  Sent first;
  const Sent req = through_auth(proto::auth_method::kMd5, &first);
  const uint16_t r = first.full->source_call;
  proto::IeAddress seen;
  seen.address = {127, 0, 0, 1};
  seen.port = 4569;
  proto::IeList ack_ies;
  ack_ies.add_string(ie::kUsername, "alice")
      .add_u16(ie::kRefresh, 60)
      .add_addr(ie::kApparentAddr, seen)
      .add_u16(ie::kMsgCount, (1 << 8) | 3);
  // The server's second frame on this call, after REGAUTH: its own number is 1, and it expects 2
  // because it has received requests 0 and 1.
  const auto regack = server_iax(kServerCall, r, 40, 1, 2, sub::kRegAck, ack_ies);
  now_ += 5;
  const auto sent = deliver(regack);
  ASSERT_EQ(count_iax(sent, sub::kAck), 1u);
  // Both counters stand at 2: the client has sent requests 0 and 1 and has now received server
  // frames 0 and 1.
  expect_ack_of(*find_iax(sent, sub::kAck), regack, r, 2, 2);
  ASSERT_FALSE(listener_.replies.empty());
  EXPECT_EQ(listener_.replies.back(), IAXC_REGISTRATION_REPLY_ACK);
}

TEST_F(RegistrationWire, RegRejIsAcknowledgedAndReported) {
  Sent first;
  // Only the first request is needed here, for its call number. The rejection arrives after a
  // complete authentication exchange, so its sequence numbers are the same as those of the REGACK
  // test.
  through_auth(proto::auth_method::kMd5, &first);
  const uint16_t r = first.full->source_call;
  const auto regrej = server_iax(
      kServerCall, r, 40, 1, 2, sub::kRegRej,
      proto::IeList().add_string(ie::kCause, "Registration Refused").add_u8(ie::kCauseCode, 29));
  const auto sent = deliver(regrej);
  ASSERT_EQ(count_iax(sent, sub::kAck), 1u);
  expect_ack_of(*find_iax(sent, sub::kAck), regrej, r, 2, 2);
  ASSERT_FALSE(listener_.replies.empty());
  EXPECT_EQ(listener_.replies.back(), IAXC_REGISTRATION_REPLY_REJ);
}

TEST_F(RegistrationWire, UnansweredRequestIsRetransmittedUnchangedButForTheRBit) {
  const Sent first = start();
  const Millis wake = reg_.next_wake();
  // The wake time must lie in the future, otherwise polling at that time would not show that the
  // registration waited.
  ASSERT_GT(wake, now_);
  now_ = wake;
  reg_.poll(now_);
  const auto sent = listener_.recorder.take();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(sent[0].is_iax(sub::kRegReq));
  EXPECT_TRUE(sent[0].full->retransmitted);
  // Comparing whole frames also covers the timestamp and sequence numbers: although the clock has
  // moved on to the wake time, the repeat must carry the original values.
  proto::FullFrame expected = *first.full;
  expected.retransmitted = true;
  EXPECT_EQ(*sent[0].full, expected);
}

TEST_F(RegistrationWire, RenewalStartsAFreshTransactionBeforeTheGrantExpires) {
  Sent first;
  through_auth(proto::auth_method::kMd5, &first);
  const uint16_t r = first.full->source_call;
  const auto regack =
      server_iax(kServerCall, r, 40, 1, 2, sub::kRegAck, proto::IeList().add_u16(ie::kRefresh, 60));
  deliver(regack);
  // The refresh of 60 is in seconds and the clock in milliseconds. With now_ at 1000010 after the
  // exchange, the grant ends at 1060010 and the wake time must come strictly before that.
  const Millis granted_until = now_ + 60000;
  const Millis wake = reg_.next_wake();
  ASSERT_LT(wake, granted_until);
  now_ = wake;
  reg_.poll(now_);
  // The name is looked up again first: the server may have moved.
  ASSERT_EQ(reg_.state(), session::Registration::State::kResolve);
  EXPECT_TRUE(listener_.recorder.take().empty());
  // Polling alone sent nothing. Reporting the address again is what starts the exchange, just as
  // in start().
  reg_.address_ready(now_);
  const auto sent = listener_.recorder.take();
  const Sent* renewal = find_iax(sent, sub::kRegReq);
  ASSERT_NE(renewal, nullptr);
  EXPECT_NE(renewal->full->source_call, r);  // a new call number per transaction
  EXPECT_EQ(renewal->full->dest_call, 0);
  EXPECT_EQ(renewal->full->oseqno, 0);
  EXPECT_EQ(renewal->ies->items().back().id, ie::kCallToken);
}

TEST_F(RegistrationWire, ReleaseSendsRegRelWithoutRefresh) {
  Sent first;
  through_auth(proto::auth_method::kMd5, &first);
  deliver(server_iax(kServerCall, first.full->source_call, 40, 1, 2, sub::kRegAck,
                     proto::IeList().add_u16(ie::kRefresh, 60)));
  // One second into a 60-second grant, so the registration is still in force when it is released.
  now_ += 1000;
  // Unlike a renewal, the release goes out at once, with no address_ready() in between. It opens a
  // transaction of its own, hence the destination call of 0 and the call token at the end.
  reg_.release(now_);
  const auto sent = listener_.recorder.take();
  const Sent* rel = find_iax(sent, sub::kRegRel);
  ASSERT_NE(rel, nullptr);
  EXPECT_EQ(rel->full->dest_call, 0);
  EXPECT_EQ(rel->ies->get_string(ie::kUsername), "alice");
  EXPECT_FALSE(rel->ies->has(ie::kRefresh));
  EXPECT_EQ(rel->ies->items().back().id, ie::kCallToken);
}

}  // namespace
}  // namespace kalvane::wire
