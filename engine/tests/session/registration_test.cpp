/*
 * Drives a Registration through its exchange with a scripted server and checks what it sends, what
 * it reports and when it next wants to run. The tests play resolver, network and clock themselves,
 * passing the time in with each step, so no socket or real waiting is involved. Datagrams and
 * reports collect in a Recorder, and a Far reads those datagrams and builds the server's frames
 * with its own call number and counters. What was sent is usually drained between steps, so that a
 * check sees just the newest datagrams.
 */
#include "session/registration.h"

#include <gtest/gtest.h>

#include "iaxc.h"
#include "protocol/md5.h"
#include "tests/support/wire.h"

namespace kalvane::session {
namespace {

using proto::FullFrame;
using proto::IeList;
using wire::Far;
using wire::ies;
using wire::is_iax;
namespace sub = proto::iax_subclass;
namespace ie = proto::ie;

// Stands in for the owner of the registration and keeps datagrams, replies and texts in separate
// lists, in the order they came.
struct Recorder : RegistrationListener {
  Datagrams sent;
  std::vector<std::pair<int, int>> replies;
  std::vector<std::string> texts;
  // Counts up from 200, so two attempts that ask for a number get different ones. The renewal test
  // relies on that.
  uint16_t next_number = 200;

  void transmit(const Datagram& d) override { sent.push_back(d); }
  void reply(int r, int msgcount) override { replies.emplace_back(r, msgcount); }
  void text(int, const std::string& m) override { texts.push_back(m); }
  uint16_t new_call_number() override { return next_number++; }
};

class RegistrationTest : public ::testing::Test {
 protected:
  Recorder rec;
  Far server{5000};
  // Declared after rec because it is constructed with it: rec then exists first and is destroyed
  // last.
  Registration reg{rec, Account{"alice", "s3cret!", "pbx.example:4569"}};

  // Drains rec.sent through the server's end, so a call whose result is dropped still has an
  // effect: it clears the list and shows the server our frames.
  std::vector<FullFrame> sent() { return server.take(rec.sent); }
  void deliver(const FullFrame& f, Millis now) { reg.on_frame(f, now); }
  // Drives the exchange up to the server's REGAUTH answer.
  FullFrame register_with_challenge(Millis now) {
    // The address is what starts the exchange: the first REGREQ goes out here, without a poll.
    reg.address_ready(now);
    auto first = sent();
    EXPECT_EQ(first.size(), 1u);
    IeList auth;
    auth.add_u16(ie::kAuthMethods, proto::auth_method::kMd5);
    auth.add_string(ie::kChallenge, "180428938");
    auth.add_string(ie::kUsername, "alice");
    deliver(server.iax(sub::kRegAuth, auth), now + 5);
    auto answer = sent();
    EXPECT_EQ(answer.size(), 1u);
    // ASSERT macros need a function returning void, so a missing answer is noted by the EXPECT
    // above and a blank frame is returned instead of reading past the end.
    return answer.empty() ? FullFrame{} : answer[0];
  }
  // A negative msgcount leaves the message count element out altogether, which differs from
  // sending a count of 0.
  void grant(int refresh, Millis now, int msgcount = -1) {
    IeList ack;
    ack.add_string(ie::kUsername, "alice");
    ack.add_u16(ie::kRefresh, static_cast<uint16_t>(refresh));
    if (msgcount >= 0) ack.add_u16(ie::kMsgCount, static_cast<uint16_t>(msgcount));
    deliver(server.iax(sub::kRegAck, ack), now);
  }
};

// Walks the full exchange: REGREQ with an empty token, the token reply, the repeated REGREQ, the
// challenge, the digest and the grant.
TEST_F(RegistrationTest, CallTokenThenMd5ThenAckWithRefreshAndMessageCount) {
  reg.address_ready(0);
  auto first = sent();
  ASSERT_EQ(first.size(), 1u);
  ASSERT_TRUE(is_iax(first[0], sub::kRegReq));
  // The server has not introduced a call number yet, so the request is addressed to 0.
  EXPECT_EQ(first[0].dest_call, 0);
  const IeList req = ies(first[0]);
  EXPECT_EQ(req.get_string(ie::kUsername), "alice");
  EXPECT_EQ(req.get_u16(ie::kRefresh), 60);
  ASSERT_FALSE(req.items().empty());
  EXPECT_EQ(req.items().back().id, ie::kCallToken) << "empty token IE goes last";
  EXPECT_TRUE(req.items().back().data.empty());

  // The token reply comes from call 1 and is not acknowledged.
  proto::FullFrame token;
  // Built by hand, because the server's Far would send it as call 5000 and number it as part of
  // the real exchange.
  token.source_call = 1;
  token.dest_call = first[0].source_call;
  token.timestamp = first[0].timestamp;
  // Says that our frame 0, the REGREQ, has arrived.
  token.iseqno = 1;
  token.type = proto::frame_type::kIax;
  token.subclass = sub::kCallToken;
  token.payload = proto::encode_ies(IeList().add_string(ie::kCallToken, "1700000000?abc"));
  deliver(token, 10);
  // Looks at the raw datagrams, so that a stray ACK would be counted too.
  ASSERT_EQ(rec.sent.size(), 1u) << "no ACK for a call token, just the repeated request";
  const FullFrame again = wire::full(rec.sent[0]);
  rec.sent.clear();
  EXPECT_TRUE(is_iax(again, sub::kRegReq));
  EXPECT_EQ(again.source_call, first[0].source_call);
  EXPECT_EQ(again.oseqno, 0);
  EXPECT_EQ(again.dest_call, 0);
  // The repeat is a new request that starts again at sequence number 0, not a resend, so its
  // timestamp has to move on.
  EXPECT_GT(again.timestamp, first[0].timestamp);
  EXPECT_EQ(ies(again).get_string(ie::kCallToken), "1700000000?abc");
  server.set_our_call(again.source_call);

  IeList auth;
  auth.add_u16(ie::kAuthMethods, proto::auth_method::kMd5);
  auth.add_string(ie::kChallenge, "180428938");
  deliver(server.iax(sub::kRegAuth, auth), 20);
  auto answer = sent();
  ASSERT_EQ(answer.size(), 1u);
  // The REGAUTH came from 5000, so from here on our frames are addressed to that number.
  EXPECT_EQ(answer[0].dest_call, 5000);
  EXPECT_EQ(ies(answer[0]).get_string(ie::kMd5Result),
            proto::md5_challenge_response("180428938", "s3cret!"));
  EXPECT_FALSE(ies(answer[0]).has(ie::kPassword));

  // The message count is a 16-bit word and has to come out as 0x0203, neither split nor cut to its
  // low byte.
  grant(120, 30, 0x0203);
  EXPECT_EQ(rec.replies, (std::vector<std::pair<int, int>>{{IAXC_REGISTRATION_REPLY_ACK, 0x0203}}));
  EXPECT_EQ(reg.state(), Registration::State::kRegistered);
  EXPECT_EQ(reg.refresh(), 120);
}

// An answer whose elements cannot be decoded still ends the wait for an answer. It is reported as
// a timeout rather than a rejection, and the attempt is made again later.
TEST_F(RegistrationTest, UnreadableAnswerIsAcknowledgedAndRetriedLater) {
  // Each kind of answer gets its own registration, since the failure leaves the object in
  // kRetryWait.
  for (uint64_t answer : {sub::kRegAuth, sub::kRegAck, sub::kRegRej}) {
    Recorder r;
    Far far{5000};
    Registration one{r, Account{"alice", "s3cret!", "pbx.example:4569"}};
    one.address_ready(0);
    ASSERT_EQ(far.take(r.sent).size(), 1u);
    FullFrame broken = far.iax(answer);
    broken.payload = {ie::kRefresh, 0x02, 0x00};  // two octets promised, one there
    one.on_frame(broken, 10);
    // The ACK matters even for a broken frame: without it the server would keep sending the same
    // one.
    ASSERT_EQ(r.sent.size(), 1u) << answer << ": the ACK and nothing else";
    const FullFrame ack = wire::full(r.sent[0]);
    EXPECT_TRUE(is_iax(ack, sub::kAck)) << answer;
    EXPECT_EQ(ack.timestamp, broken.timestamp) << answer;
    EXPECT_EQ(one.state(), Registration::State::kRetryWait) << answer;
    EXPECT_EQ(r.replies, (std::vector<std::pair<int, int>>{{IAXC_REGISTRATION_REPLY_TIMEOUT, 0}}))
        << answer;
    ASSERT_EQ(r.texts.size(), 1u) << answer;
    EXPECT_NE(r.texts[0].find("could not be read"), std::string::npos) << r.texts[0];
    // The request was answered: nothing is resent before the retry.
    r.sent.clear();
    one.poll(4000);
    EXPECT_TRUE(r.sent.empty()) << answer;
  }
  // Anything else broken is acknowledged and leaves the request waiting.
  reg.address_ready(0);
  ASSERT_EQ(sent().size(), 1u);
  FullFrame lagrq = server.iax(sub::kLagRq);
  // An element needs an id and a length octet, so a single octet cannot be decoded. A LAGRQ is no
  // answer to the request, which is why the state stays kRequest.
  lagrq.payload = {0x01};
  deliver(lagrq, 10);
  ASSERT_EQ(rec.sent.size(), 1u);
  EXPECT_TRUE(is_iax(wire::full(rec.sent[0]), sub::kAck));
  EXPECT_EQ(reg.state(), Registration::State::kRequest);
  EXPECT_TRUE(rec.replies.empty());
}

// Grants of 0, 1 and 9 seconds are raised to 10, while 10 itself is taken as it stands and brings
// no notice.
TEST(RegistrationShortRefresh, BelowTenSecondsCountsAsTenAndIsToldOnce) {
  for (const int granted : {0, 1, 9, 10}) {
    Recorder rec;
    wire::Far server(5000);
    Registration reg{rec, Account{"alice", "s3cret!", "pbx.example:4569"}};
    Millis now = 0;
    // Three grants in a row show that the notice is not repeated at each renewal.
    for (int round = 0; round < 3; ++round) {
      reg.address_ready(now);
      reg.poll(now);
      const auto req = server.take(rec.sent);
      ASSERT_FALSE(req.empty());
      server.set_our_call(req.back().source_call);
      // The renewal is a new exchange whose sequence numbers start at 0 on both ends, so the
      // server's counters have to follow.
      server.reset_counters();
      server.take(rec.sent);
      reg.on_frame(server.iax(sub::kRegAck, IeList().add_u16(ie::kRefresh, granted)), now + 5);
      ASSERT_EQ(reg.state(), Registration::State::kRegistered) << granted;
      EXPECT_EQ(reg.refresh(), 10) << granted;
      // 7500 ms is 75 % of 10 s, counted from the REGACK. In the first round it arrives at 5, so
      // the wake is at 7505; the second round starts there and gives 7505 + 5 + 7500 = 15010.
      EXPECT_EQ(reg.next_wake(), now + 5 + 7500) << granted;
      rec.sent.clear();
      now = reg.next_wake();
      // This moves the registration back to waiting for an address; the address_ready call at the
      // top of the next round sends the request.
      reg.poll(now);  // the renewal
    }
    int told = 0;
    // The notice says what is done: renewals every 7.5 s.
    for (const auto& t : rec.texts) {
      // Counts the matching texts rather than all of them, so another message would not disturb
      // the result.
      told += t.find("renewing every 7.5 s") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(told, granted < 10 ? 1 : 0) << granted;
  }
}

// The digest is written out here because the exchange tests compute their expected value with the
// same function and would not notice a mistake in it.
TEST(RegistrationMd5, KnownAnswer) {
  EXPECT_EQ(proto::md5_challenge_response("180428938", "secret"),
            "ad6f1465dc23c099d22124a6fec4cd54");
}

TEST_F(RegistrationTest, RenewsBeforeTheGrantedTimeRunsOutWithAFreshCallNumber) {
  const FullFrame answer = register_with_challenge(0);
  grant(60, 100);
  rec.sent.clear();
  // Granted at 100 for 60 s, so 75 % is reached at 45100. At 44100 nothing may go out yet.
  reg.poll(100 + 44000);
  EXPECT_TRUE(rec.sent.empty()) << "too early";
  // 80 % of 60 s after the grant at 100 is 48100, the latest moment allowed.
  EXPECT_LE(reg.next_wake(), 100 + 48000) << "renewal at 75-80 % of 60 s";
  const Millis due = reg.next_wake();
  reg.poll(due);
  // The name is looked up again first: the server may have moved.
  ASSERT_EQ(reg.state(), Registration::State::kResolve);
  EXPECT_TRUE(rec.sent.empty());
  reg.address_ready(due);
  ASSERT_EQ(rec.sent.size(), 1u);
  const FullFrame renewal = wire::full(rec.sent[0]);
  EXPECT_TRUE(is_iax(renewal, sub::kRegReq));
  // A new exchange needs its own call number, so that late frames of the old one cannot be
  // mistaken for answers to it.
  EXPECT_NE(renewal.source_call, answer.source_call);
  EXPECT_EQ(renewal.dest_call, 0);
}

// With plaintext as the sole method offered, the password itself goes out in the REGREQ, and the
// user gets one notice that says so without quoting it.
TEST_F(RegistrationTest, PlaintextOnlyWhenNothingElseIsOfferedAndSaysSo) {
  reg.address_ready(0);
  sent();
  IeList auth;
  auth.add_u16(ie::kAuthMethods, proto::auth_method::kPlaintext);
  deliver(server.iax(sub::kRegAuth, auth), 5);
  auto answer = sent();
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(ies(answer[0]).get_string(ie::kPassword), "s3cret!");
  ASSERT_EQ(rec.texts.size(), 1u);
  EXPECT_NE(rec.texts[0].find("plaintext"), std::string::npos);
  EXPECT_EQ(rec.texts[0].find("s3cret!"), std::string::npos);
}

TEST_F(RegistrationTest, RejectionIsReportedWithUserAndHostButNeverThePassword) {
  register_with_challenge(0);
  IeList rej;
  rej.add_string(ie::kCause, "Registration Refused");
  rej.add_u8(ie::kCauseCode, 29);
  deliver(server.iax(sub::kRegRej, rej), 10);
  auto acks = rec.sent;
  // back() on an empty vector is undefined, so the test stops here if nothing was sent.
  ASSERT_FALSE(acks.empty());
  EXPECT_TRUE(is_iax(wire::full(acks.back()), sub::kAck)) << "REGREJ is acknowledged";
  EXPECT_EQ(rec.replies.back().first, IAXC_REGISTRATION_REPLY_REJ);
  ASSERT_EQ(rec.texts.size(), 1u);
  // Matches user and host without the port, so the text may go on with the port or leave it out.
  EXPECT_NE(rec.texts[0].find("alice@pbx.example"), std::string::npos);
  EXPECT_NE(rec.texts[0].find("Registration Refused"), std::string::npos);
  EXPECT_EQ(rec.texts[0].find("s3cret!"), std::string::npos);
  // A refusal does not end the registration: it waits and tries again later.
  EXPECT_EQ(reg.state(), Registration::State::kRetryWait);
}

// A refusal right after a token was sent can mean that the token has expired. That is handled
// inside the exchange by asking for a new token, and the listener hears nothing of it.
TEST(RegistrationCallToken, StaleTokenRefusalIsRetriedAtOnceWithAFreshToken) {
  IeList named;
  named.add_string(ie::kCause, "Too much delay in IAX2 calltoken timestamp");
  const struct {
    const char* what;
    // The bare form gives no cause, so the decision has to rest on a token having been sent; the
    // other form says so in its cause text.
    bool apathetic;  // as Asterisk answers: no elements, from call 1
  } cases[] = {{"apathetic REGREJ", true}, {"REGREJ naming the token", false}};
  for (const auto& c : cases) {
    Recorder r;
    Registration one{r, Account{"alice", "s3cret!", "pbx.example:4569"}};
    one.address_ready(0);
    // at(0) throws when nothing was sent, which fails the test instead of reading past the end.
    const FullFrame first = wire::take_non_acks(r.sent).at(0);
    one.on_frame(wire::call_token_for(first, "100?old"), 10);
    const FullFrame with_old = wire::take_non_acks(r.sent).at(0);
    EXPECT_EQ(ies(with_old).get_string(ie::kCallToken), "100?old") << c.what;

    // The answer waited 20 s somewhere; the server finds the token too old.
    const Millis late = 20000;
    one.on_frame(c.apathetic ? wire::apathetic_refusal(with_old, sub::kRegRej)
                             : wire::server_iax(1, with_old.source_call, with_old.timestamp, 0, 1,
                                                sub::kRegRej, named),
                 late);
    const auto again = wire::take_non_acks(r.sent);
    ASSERT_EQ(again.size(), 1u) << c.what << ": the request goes again at once";
    EXPECT_TRUE(is_iax(again[0], sub::kRegReq)) << c.what;
    // The exchange starts over under the same call number: addressed to 0 and numbered from 0,
    // like the very first request.
    EXPECT_EQ(again[0].source_call, first.source_call) << c.what;
    EXPECT_EQ(again[0].dest_call, 0) << c.what;
    EXPECT_EQ(again[0].oseqno, 0) << c.what;
    EXPECT_EQ(ies(again[0]).get_string(ie::kCallToken), "") << c.what << ": asks for a fresh one";
    EXPECT_TRUE(r.replies.empty()) << c.what << ": nothing failed";
    EXPECT_TRUE(r.texts.empty()) << c.what;
    EXPECT_EQ(one.state(), Registration::State::kRequest) << c.what;

    // The new token has to replace the old one in the next request, after which a normal REGACK
    // from call 5000 completes the registration.
    one.on_frame(wire::call_token_for(again[0], "120?fresh"), late + 5);
    const FullFrame with_fresh = wire::take_non_acks(r.sent).at(0);
    EXPECT_EQ(ies(with_fresh).get_string(ie::kCallToken), "120?fresh") << c.what;
    one.on_frame(wire::server_iax(5000, with_fresh.source_call, late + 10, 0, 1, sub::kRegAck,
                                  IeList().add_u16(ie::kRefresh, 60)),
                 late + 10);
    ASSERT_EQ(r.replies.size(), 1u) << c.what;
    EXPECT_EQ(r.replies[0].first, IAXC_REGISTRATION_REPLY_ACK) << c.what;
  }
}

// Without a limit, a server that refuses tokens for another reason would keep the two ends going
// round for ever. Here the refusal at 10 is met with a new request and the one at 20 is reported
// as a rejection.
TEST(RegistrationCallToken, AServerThatRefusesEveryTokenEndsTheAttemptOnTheSecond) {
  Recorder r;
  Registration one{r, Account{"alice", "s3cret!", "pbx.example:4569"}};
  one.address_ready(0);
  Millis now = 0;
  for (int round = 0; round < 2; ++round) {
    const FullFrame request = wire::take_non_acks(r.sent).at(0);
    one.on_frame(wire::call_token_for(request, "tok" + std::to_string(round)), now += 5);
    one.on_frame(wire::apathetic_refusal(wire::take_non_acks(r.sent).at(0), sub::kRegRej),
                 now += 5);
  }
  EXPECT_TRUE(wire::take_non_acks(r.sent).empty()) << "no third try";
  ASSERT_EQ(r.replies.size(), 1u);
  EXPECT_EQ(r.replies[0].first, IAXC_REGISTRATION_REPLY_REJ);
  EXPECT_EQ(one.state(), Registration::State::kRetryWait);
}

// An ACK confirms that the request arrived but is not the answer. If it cancelled the resend timer
// for good, a server that then fell silent would leave the registration stuck.
TEST(RegistrationBareAck, AnAckWithoutAnswerTimesOutAndRetriesAsAfterALoss) {
  const struct {
    const char* what;
    bool after_challenge;  // the ACK answers the second REGREQ, with the MD5 result
  } cases[] = {{"first REGREQ", false}, {"REGREQ with the MD5 result", true}};
  for (const auto& c : cases) {
    Recorder r;
    Far server{5000};
    Registration one{r, Account{"alice", "s3cret!", "pbx.example:4569"}};
    one.address_ready(0);
    FullFrame request = server.take(r.sent).at(0);
    if (c.after_challenge) {
      one.on_frame(
          server.iax(sub::kRegAuth, IeList()
                                        .add_u16(ie::kAuthMethods, proto::auth_method::kMd5)
                                        .add_string(ie::kChallenge, "180428938")),
          5);
      // The request under test is now the second REGREQ, so the sequence number compared below is
      // the one that carries the digest.
      request = server.take(r.sent).at(0);
    }
    one.on_frame(server.iax(sub::kAck), 10);  // and then nothing
    ASSERT_NE(one.next_wake(), kNever) << c.what << ": the ACK stopped the clock";
    Millis now = 10;
    int resent = 0;
    // The time limit ends the loop if no report comes.
    while (r.replies.empty() && now < 120000) {
      // Jumps straight to the next timer, so the test also shows that next_wake() names a moment
      // at which poll() has work to do.
      now = one.next_wake();
      one.poll(now);
      for (const FullFrame& f : server.take(r.sent)) {
        EXPECT_TRUE(is_iax(f, sub::kRegReq)) << c.what;
        EXPECT_TRUE(f.retransmitted) << c.what;
        // A resend keeps its sequence number, by which the server can tell it from a new request.
        EXPECT_EQ(f.oseqno, request.oseqno) << c.what;
        ++resent;
      }
    }
    EXPECT_GE(resent, 2) << c.what;
    ASSERT_EQ(r.replies.size(), 1u) << c.what;
    EXPECT_EQ(r.replies[0].first, IAXC_REGISTRATION_REPLY_TIMEOUT) << c.what;
    EXPECT_LT(now, 30000) << c.what;
    ASSERT_EQ(r.texts.size(), 1u) << c.what;
    // The text differs from plain silence: the server is reachable but did not decide.
    EXPECT_NE(r.texts[0].find("acknowledged the request but never answered"), std::string::npos)
        << r.texts[0];
    EXPECT_EQ(one.state(), Registration::State::kRetryWait) << c.what;
  }
}

// A REGACK for a different user must not count as our registration, even though it arrives inside
// our exchange.
TEST_F(RegistrationTest, RegackNamingAnotherUserIsNotTaken) {
  register_with_challenge(0);
  IeList other;
  // The name carries an escape character. In the text it has to appear as U+FFFD, the octets EF BF
  // BD, so that a name from the network cannot control a terminal that shows it.
  other.add_string(ie::kUsername, "mallory\x1b[2J");
  other.add_u16(ie::kRefresh, 60);
  deliver(server.iax(sub::kRegAck, other), 10);
  EXPECT_NE(reg.state(), Registration::State::kRegistered);
  ASSERT_EQ(rec.replies.size(), 1u);
  EXPECT_NE(rec.replies[0].first, IAXC_REGISTRATION_REPLY_ACK);
  ASSERT_EQ(rec.texts.size(), 1u);
  EXPECT_NE(rec.texts[0].find("another user (mallory\xEF\xBF\xBD[2J)"), std::string::npos)
      << rec.texts[0];
  // It is tried again like after a broken answer, and the right one is taken.
  EXPECT_EQ(reg.state(), Registration::State::kRetryWait);
  // The frame came at 10, so the next try is at most 5 s away.
  EXPECT_LE(reg.next_wake(), 10 + 5000);
}

// The usual order on a slow server: the ACK at 5, the REGACK at 300. The first must neither
// complete nor fail the attempt.
TEST_F(RegistrationTest, AnAckBeforeTheAnswerChangesNothing) {
  reg.address_ready(0);
  sent();
  deliver(server.iax(sub::kAck), 5);
  grant(60, 300);
  EXPECT_EQ(reg.state(), Registration::State::kRegistered);
  EXPECT_EQ(rec.replies.back().first, IAXC_REGISTRATION_REPLY_ACK);
}

// Runs three failed attempts by hopping from one wake to the next, then lets the server come back.
TEST_F(RegistrationTest, SilentServerTimesOutAndRetriesWithGrowingPauses) {
  reg.address_ready(0);
  Millis now = 0;
  std::vector<Millis> timeouts;
  while (timeouts.size() < 3 && now < 10 * 60 * 1000) {
    now = reg.next_wake();
    // The reply count before the poll shows whether this poll ended an attempt or just resent a
    // frame.
    const size_t before = rec.replies.size();
    reg.poll(now);
    if (rec.replies.size() > before) {
      EXPECT_EQ(rec.replies.back().first, IAXC_REGISTRATION_REPLY_TIMEOUT);
      timeouts.push_back(now);
    }
    // Plays a resolver that answers at once, so that name lookup adds nothing to the measured
    // pauses.
    if (reg.state() == Registration::State::kResolve) reg.address_ready(now);
  }
  ASSERT_EQ(timeouts.size(), 3u);
  // With timeouts at t0, t1 and t2, the gap t2 - t1 has to exceed t1 - t0.
  EXPECT_LT(timeouts[1] - timeouts[0], timeouts[2] - timeouts[1]) << "backoff grows";
  // The reply is given for each failed attempt, but the text comes just once while the outage
  // lasts.
  EXPECT_EQ(rec.texts.size(), 1u) << "one message per outage, not one per attempt";
  EXPECT_EQ(rec.texts[0].find("s3cret!"), std::string::npos);

  // The server is back: the next attempt succeeds and says so again.
  while (reg.state() != Registration::State::kRequest) {
    now = reg.next_wake();
    reg.poll(now);
    if (reg.state() == Registration::State::kResolve) reg.address_ready(now);
  }
  // Holds the frames of all attempts so far, so the current request is the last one.
  auto request = sent();
  ASSERT_FALSE(request.empty());
  server.set_our_call(request.back().source_call);
  server.reset_counters();
  Far fresh(6000);
  fresh.set_our_call(request.back().source_call);
  fresh.take(rec.sent);
  proto::FullFrame ack = fresh.iax(sub::kRegAck, IeList().add_u16(ie::kRefresh, 60));
  // The request was already drained above, so this Far has not seen it. Its counter is set by hand
  // to acknowledge our frame 0.
  ack.iseqno = 1;
  reg.on_frame(ack, now + 5);
  EXPECT_EQ(rec.replies.back().first, IAXC_REGISTRATION_REPLY_ACK);
  EXPECT_EQ(reg.state(), Registration::State::kRegistered);
}

// A failed lookup uses the same timeout code as a silent server; the text is what tells the two
// apart.
TEST_F(RegistrationTest, UnresolvableHostIsReportedAsHostNotFound) {
  reg.address_failed(0);
  EXPECT_EQ(rec.replies.back().first, IAXC_REGISTRATION_REPLY_TIMEOUT);
  ASSERT_EQ(rec.texts.size(), 1u);
  EXPECT_EQ(rec.texts[0], "host not found: pbx.example:4569");
  EXPECT_EQ(reg.state(), Registration::State::kRetryWait);
}

TEST_F(RegistrationTest, ReleaseSendsRegrelAndEndsOnTheAnswer) {
  register_with_challenge(0);
  grant(60, 10);
  rec.sent.clear();
  reg.release(20);
  auto rel = sent();
  ASSERT_EQ(rel.size(), 1u);
  EXPECT_TRUE(is_iax(rel[0], sub::kRegRel));
  EXPECT_EQ(ies(rel[0]).get_string(ie::kUsername), "alice");
  // The release runs as a new exchange, so a second Far with its own call number answers it.
  Far s2(5001);
  s2.set_our_call(rel[0].source_call);
  s2.take(rec.sent);
  proto::FullFrame ack = s2.iax(sub::kRegAck);
  // The REGREL was drained by sent(), so the acknowledgement of our frame 0 is set by hand here
  // too.
  ack.iseqno = 1;
  reg.on_frame(ack, 30);
  EXPECT_TRUE(reg.done());
  // The single reply is the one from the grant.
  EXPECT_EQ(rec.replies.size(), 1u) << "a release reports nothing more";
}

// With no registration at the server there is nothing to undo, so no REGREL is sent and no answer
// is awaited.
TEST_F(RegistrationTest, ReleaseBeforeTheServerKnowsUsEndsAtOnce) {
  reg.release(0);
  EXPECT_TRUE(reg.done());
  EXPECT_TRUE(rec.sent.empty());
}

}  // namespace
}  // namespace kalvane::session
