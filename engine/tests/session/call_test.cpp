/*
 * Drives a Call with hand-built IAX2 frames and a clock the test sets, then checks the frames it
 * sends and the events it reports to a recorder. The outgoing tests share a fixture that holds the
 * call, the recorder, a simulated far end and the time; place, accept, establish, control and
 * deliver move the call on. The incoming tests build their own recorder and far end and start from
 * Call::take or Call::refuse. sent() drains the recorded output and leaves out ACKs, so tests that
 * care about ACKs read rec.sent directly. Earlier output has to be drained before frames are
 * counted, or old frames get into the count.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "call_fixture.h"
#include "protocol/md5.h"

namespace kalvane::session {
namespace {

using proto::FullFrame;
using proto::IeList;
using wire::ies;
using wire::is_iax;
namespace sub = proto::iax_subclass;
namespace ctl = proto::control_subclass;
namespace ie = proto::ie;
namespace ft = proto::frame_type;

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class OutgoingCall : public testing::CallTest {};

// The dial string splits into user bob, password pw, server pbx:4570, number 2001 and context
// internal. Desk and 200, the calling name and number, are not part of it, so they have to come
// from the fixture's setup.
TEST_F(OutgoingCall, NewCarriesWhatServersNeedWithTheEmptyTokenLast) {
  place("bob:pw@pbx:4570/2001@internal");
  auto frames = sent();
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_TRUE(is_iax(frames[0], sub::kNew));
  const IeList n = ies(frames[0]);
  ASSERT_GE(n.items().size(), 2u);
  EXPECT_EQ(n.items().front().id, ie::kVersion);
  EXPECT_EQ(n.get_u16(ie::kVersion), 2);
  EXPECT_EQ(n.get_string(ie::kCalledNumber), "2001");
  EXPECT_EQ(n.get_string(ie::kCalledContext), "internal");
  EXPECT_EQ(n.get_string(ie::kUsername), "bob");
  EXPECT_EQ(n.get_string(ie::kCallingName), "Desk");
  EXPECT_EQ(n.get_string(ie::kCallingNumber), "200");
  // The codec set goes out twice, as a 32-bit mask and as a 64-bit one, and both must name the
  // same codecs so that a server reading either element sees the same offer.
  EXPECT_EQ(n.get_u32(ie::kCapability), static_cast<uint32_t>(testing::kUlawAlawGsm));
  EXPECT_EQ(n.get_bitmask64(ie::kCapability2), static_cast<uint64_t>(testing::kUlawAlawGsm));
  EXPECT_EQ(n.get_u32(ie::kFormat), static_cast<uint32_t>(IAXC_FORMAT_GSM));
  EXPECT_FALSE(n.has(ie::kPassword)) << "the password never travels in NEW";
  // An empty call token tells the server that the caller can do the token exchange. The server may
  // then answer with a token, which the next NEW has to carry.
  EXPECT_EQ(n.items().back().id, ie::kCallToken);
  EXPECT_TRUE(n.items().back().data.empty());
  EXPECT_EQ(call->remote(), "2001@internal");
  EXPECT_EQ(call->remote_name(), "pbx:4570/2001@internal") << "never user or password";
  EXPECT_EQ(call->local(), "Desk");
  EXPECT_EQ(call->local_context(), "default");
  EXPECT_EQ(call->state_flags(), IAXC_CALL_STATE_ACTIVE | IAXC_CALL_STATE_OUTGOING);
  // GSM was only asked for. The format stays 0 until an ACCEPT settles the codec.
  EXPECT_EQ(call->format(), 0);
}

// Follows one call from NEW to the acknowledged HANGUP. The steps depend on each other: every
// reply is built from the state the frame before it left behind.
TEST_F(OutgoingCall, TokenAuthAcceptRingAnswerHangup) {
  place();
  const FullFrame first = sent().at(0);
  // Built by hand because it comes before the server has given the call a number of its own. It is
  // addressed to our call number 300, repeats the timestamp of the NEW, and its iseqno 1 says that
  // frame 0, the NEW, has arrived.
  FullFrame token;
  token.source_call = 1;
  token.dest_call = 300;
  token.timestamp = first.timestamp;
  token.iseqno = 1;
  token.type = ft::kIax;
  token.subclass = sub::kCallToken;
  token.payload = proto::encode_ies(IeList().add_string(ie::kCallToken, "tok"));
  deliver(token);
  ASSERT_EQ(rec.sent.size(), 1u) << "the token reply is not acknowledged";
  const FullFrame again = wire::full(rec.sent[0]);
  rec.sent.clear();
  EXPECT_TRUE(is_iax(again, sub::kNew));
  // The token reply starts the exchange over, so the second NEW is frame 0 again and not frame 1.
  EXPECT_EQ(again.oseqno, 0);
  EXPECT_EQ(ies(again).get_string(ie::kCallToken), "tok");

  IeList challenge;
  challenge.add_u16(ie::kAuthMethods, proto::auth_method::kMd5 | proto::auth_method::kPlaintext);
  challenge.add_string(ie::kChallenge, "4711");
  // Hands the second NEW to the simulated server and empties the record, so the next sent() holds
  // only the answer to the challenge.
  far.take(rec.sent);
  FullFrame authreq = far.iax(sub::kAuthReq, challenge);
  // Acknowledges the second NEW: it was frame 0, so the next one expected is 1.
  authreq.iseqno = 1;
  deliver(authreq);
  auto rep = sent();
  ASSERT_EQ(rep.size(), 1u);
  ASSERT_TRUE(is_iax(rep[0], sub::kAuthRep));
  // The answer is a digest made from the challenge 4711 and the password, so the server can check
  // the password without it being sent.
  EXPECT_EQ(ies(rep[0]).get_string(ie::kMd5Result), proto::md5_challenge_response("4711", "pw"));
  EXPECT_FALSE(ies(rep[0]).has(ie::kPassword)) << "MD5 wins when both are offered";
  EXPECT_TRUE(rec.texts.empty());

  accept(IAXC_FORMAT_ULAW);
  EXPECT_EQ(rec.agreed, std::vector<int>{IAXC_FORMAT_ULAW});
  EXPECT_EQ(call->format(), IAXC_FORMAT_ULAW);
  EXPECT_TRUE(is_iax(wire::full(rec.sent.back()), sub::kAck)) << "ACCEPT is acknowledged at once";

  // PROCEEDING is progress without a state of its own: the flags stay as they were after ACCEPT.
  control(ctl::kProceeding);
  EXPECT_EQ(call->state_flags(), IAXC_CALL_STATE_ACTIVE | IAXC_CALL_STATE_OUTGOING);
  control(ctl::kRinging);
  EXPECT_EQ(call->state_flags(),
            IAXC_CALL_STATE_ACTIVE | IAXC_CALL_STATE_OUTGOING | IAXC_CALL_STATE_RINGING);
  // The answer takes the RINGING flag away as well as setting COMPLETE; the two are never expected
  // together here.
  control(ctl::kAnswer);
  EXPECT_EQ(call->state_flags(),
            IAXC_CALL_STATE_ACTIVE | IAXC_CALL_STATE_OUTGOING | IAXC_CALL_STATE_COMPLETE);
  control(ctl::kStopIndications);  // sent by servers after an answer
  EXPECT_EQ(call->state_flags(),
            IAXC_CALL_STATE_ACTIVE | IAXC_CALL_STATE_OUTGOING | IAXC_CALL_STATE_COMPLETE);

  // Empties the record so that the count below covers the HANGUP alone.
  sent();
  call->hangup(now);
  auto bye = sent();
  ASSERT_EQ(bye.size(), 1u);
  EXPECT_TRUE(is_iax(bye[0], sub::kHangup));
  // 16 is normal clearing in the Q.931 cause numbering that IAX2 uses.
  EXPECT_EQ(ies(bye[0]).get_u8(ie::kCauseCode), 16);
  // The end is reported at the moment of the hangup, and the flags drop to 0 with it. The call
  // object has to live on until the ACK, since the HANGUP may need to be sent again.
  EXPECT_EQ(rec.ends, 1);
  EXPECT_EQ(call->state_flags(), 0);
  EXPECT_FALSE(call->finished()) << "waits for the HANGUP to be acknowledged";
  deliver(far.iax(sub::kAck));
  EXPECT_TRUE(call->finished());
}

// Busy and congestion are control frames inside a call that is still open, so our side has to
// close it with a HANGUP and wait for the ACK. REJECT and HANGUP close the call themselves: no
// HANGUP goes back and the call is finished at once.
TEST_F(OutgoingCall, FarEndEndingsAreReportedWithTheirCause) {
  struct Case {
    const char* what;
    bool control;
    uint64_t subclass;
    IeList ies;
    const char* text;
    bool we_hang_up;
  };
  // Cause text wins when there is any: the REJECT shows its text and not code 50. A code alone is
  // put into words, 17 as "User busy", and with neither the message falls back to "hung up".
  const Case cases[] = {
      {"busy", true, ctl::kBusy, {}, "Busy", true},
      {"congestion", true, ctl::kCongestion, {}, "Congestion", true},
      {"reject with text", false, sub::kReject,
       IeList().add_string(ie::kCause, "No authority found").add_u8(ie::kCauseCode, 50),
       "rejected: No authority found", false},
      {"hangup with code only", false, sub::kHangup, IeList().add_u8(ie::kCauseCode, 17),
       "ended: User busy", false},
      {"hangup bare", false, sub::kHangup, {}, "ended: hung up", false},
  };
  for (const Case& c : cases) {
    // Each case places a new call, so the recorder starts from zero and the far end from a fresh
    // sequence; counts from the case before would otherwise spoil the checks.
    rec = testing::CallRecorder{};
    far = wire::Far{4000};
    place();
    sent();
    accept();
    sent();
    if (c.control) {
      control(c.subclass);
    } else {
      deliver(far.iax(c.subclass, c.ies));
    }
    EXPECT_EQ(rec.ends, 1) << c.what;
    EXPECT_TRUE(rec.texts_contain(c.text))
        << c.what << ": " << (rec.texts.empty() ? "" : rec.texts[0]);
    // The password in the dial string must not turn up in a message shown to the user.
    EXPECT_FALSE(rec.texts_contain("pw")) << c.what;
    auto frames = sent();
    const bool hung_up = !frames.empty() && is_iax(frames.back(), sub::kHangup);
    EXPECT_EQ(hung_up, c.we_hang_up) << c.what;
    EXPECT_EQ(call->finished(), !c.we_hang_up) << c.what;
  }
}

TEST_F(OutgoingCall, UnansweredNewEndsTheCallAfterTheRetriesWithAMessage) {
  place("bob:pw@10.0.0.9/2001");
  sent();
  // Jumps straight from one timer to the next instead of stepping through time. The limit of 20
  // rounds stops the test if the call never ends.
  for (int i = 0; i < 20 && rec.ends == 0; ++i) {
    now = call->next_wake();
    call->poll(now);
  }
  EXPECT_EQ(rec.ends, 1);
  EXPECT_TRUE(call->finished());
  EXPECT_TRUE(rec.texts_contain("no answer from 10.0.0.9"));
  EXPECT_FALSE(rec.texts_contain("pw"));
  // Counted from a clock that starts at 1000, the user waits less than 30 seconds for the message.
  EXPECT_LT(now, 1000 + 30000);
}

// A token can expire between its arrival and the server's check of the NEW. The call then drops
// the old token and asks for a new one, without the user seeing an end or a message.
TEST_F(OutgoingCall, StaleTokenRefusalIsRetriedAtOnceWithAFreshToken) {
  IeList named;
  named.add_string(ie::kCause, "Invalid call token");
  const struct {
    const char* what;
    bool apathetic;
  } cases[] = {{"apathetic REJECT", true}, {"REJECT naming the token", false}};
  for (const auto& c : cases) {
    rec = testing::CallRecorder{};
    now = 1000;
    place();
    const FullFrame first = wire::take_non_acks(rec.sent).at(0);
    call->on_frame(wire::call_token_for(first, "100?old"), now + 10);
    const FullFrame with_old = wire::take_non_acks(rec.sent).at(0);
    EXPECT_EQ(ies(with_old).get_string(ie::kCallToken), "100?old") << c.what;

    now += 20000;  // the token got old before the NEW left
    // The refusal comes in two shapes and both must be recognised. The apathetic one is given no
    // cause text here; the other is an ordinary REJECT whose cause names the call token.
    call->on_frame(c.apathetic
                       ? wire::apathetic_refusal(with_old, sub::kReject)
                       : wire::server_iax(1, 300, with_old.timestamp, 0, 1, sub::kReject, named),
                   now);
    const auto again = wire::take_non_acks(rec.sent);
    ASSERT_EQ(again.size(), 1u) << c.what << ": NEW goes again at once";
    EXPECT_TRUE(is_iax(again[0], sub::kNew)) << c.what;
    EXPECT_EQ(again[0].source_call, 300) << c.what;
    // The new NEW goes out like the very first one: no destination number, sequence number 0 and
    // an empty token. Anything kept from the refused attempt would point to an exchange the server
    // has dropped.
    EXPECT_EQ(again[0].dest_call, 0) << c.what;
    EXPECT_EQ(again[0].oseqno, 0) << c.what;
    EXPECT_EQ(ies(again[0]).get_string(ie::kCallToken), "") << c.what;
    EXPECT_FALSE(call->ended()) << c.what;
    EXPECT_TRUE(rec.texts.empty()) << c.what;

    call->on_frame(wire::call_token_for(again[0], "120?fresh"), now + 5);
    const FullFrame with_fresh = wire::take_non_acks(rec.sent).at(0);
    EXPECT_EQ(ies(with_fresh).get_string(ie::kCallToken), "120?fresh") << c.what;
    // The ACCEPT comes from call number 4000 with sequence number 0, though the REJECT came from
    // number 1. It is taken only if the restart also forgot the peer's number and the sequence
    // expected from it.
    call->on_frame(wire::server_iax(4000, 300, 50, 0, 1, sub::kAccept,
                                    IeList().add_u32(ie::kFormat, IAXC_FORMAT_GSM)),
                   now + 10);
    EXPECT_EQ(call->format(), IAXC_FORMAT_GSM) << c.what;
    EXPECT_FALSE(call->ended()) << c.what;
  }
}

// The retry is allowed once. In round 0 the token and the refusal lead to another NEW; in round 1
// that NEW gets its own token and is refused again, which ends the call. Without this limit a
// server that refuses every token would keep the call dialling forever.
TEST_F(OutgoingCall, ARefusalAfterTheFreshTokenEndsTheCall) {
  place();
  for (int round = 0; round < 2; ++round) {
    // at(0) throws when no NEW is waiting, so the test also fails if the first refusal is not
    // followed by a retry.
    call->on_frame(wire::call_token_for(wire::take_non_acks(rec.sent).at(0), "tok"), now += 5);
    call->on_frame(wire::apathetic_refusal(wire::take_non_acks(rec.sent).at(0), sub::kReject),
                   now += 5);
  }
  EXPECT_TRUE(wire::take_non_acks(rec.sent).empty()) << "no third NEW";
  EXPECT_TRUE(call->ended());
  EXPECT_TRUE(rec.texts_contain("rejected"));
}

// An ACK proves that the request arrived, so the usual resending of unacknowledged frames stops.
// The call needs a clock of its own for the answer, or a server that acknowledges and then goes
// silent would leave it hanging.
TEST_F(OutgoingCall, AnAckWithoutAnswerEndsTheCallAfterTheRetries) {
  const struct {
    const char* what;
    bool after_challenge;  // the ACK answers AUTHREP
  } cases[] = {{"NEW", false}, {"AUTHREP", true}};
  for (const auto& c : cases) {
    rec = testing::CallRecorder{};
    far = wire::Far{4000};
    now = 1000;
    place("bob:pw@pbx/2001");
    FullFrame request = sent().at(0);
    // Takes the second case one step further: after the challenge the open request is the AUTHREP,
    // no longer the NEW.
    if (c.after_challenge) {
      deliver(far.iax(sub::kAuthReq, IeList()
                                         .add_u16(ie::kAuthMethods, proto::auth_method::kMd5)
                                         .add_string(ie::kChallenge, "1234")));
      request = sent().at(0);
      ASSERT_TRUE(is_iax(request, sub::kAuthRep)) << c.what;
    }
    deliver(far.iax(sub::kAck));  // and then nothing
    ASSERT_NE(call->next_wake(), kNever) << c.what << ": the ACK stopped the clock";
    int resent = 0;
    for (int i = 0; i < 20 && rec.ends == 0; ++i) {
      now = call->next_wake();
      call->poll(now);
      for (const FullFrame& f : sent()) {
        // What is repeated is the request itself, marked as a retransmission, and not a new
        // request or some other frame.
        EXPECT_EQ(f.subclass, request.subclass) << c.what;
        EXPECT_TRUE(f.retransmitted) << c.what;
        ++resent;
      }
    }
    EXPECT_GE(resent, 2) << c.what;
    EXPECT_EQ(rec.ends, 1) << c.what;
    EXPECT_TRUE(call->finished()) << c.what;
    EXPECT_TRUE(rec.texts_contain("acknowledged it but never answered")) << c.what;
    EXPECT_LT(now, 1000 + 30000) << c.what;
  }
}

// Each request is judged by its ACK and, where there is one, the reply after it. The frames are
// delivered in the order they were built, because the far end's sequence has to arrive without
// gaps.
TEST_F(OutgoingCall, RequestsOnAnEstablishedCallGetTheirAnswers) {
  establish();
  struct Case {
    const char* what;
    FullFrame in;
    uint64_t reply;  // 0: nothing but the ACK
  };
  std::vector<Case> cases;
  cases.push_back({"PING", far.iax(sub::kPing), sub::kPong});
  cases.push_back({"LAGRQ", far.iax(sub::kLagRq), sub::kLagRp});
  // A request to move the media path is turned down with TXREJ, and the call goes on as before.
  cases.push_back({"TXREQ", far.iax(sub::kTxReq), sub::kTxRej});
  cases.push_back({"unknown subclass", far.iax(0x7E), sub::kUnsupport});
  cases.push_back({"firmware", far.iax(sub::kFwDownl), sub::kUnsupport});
  cases.push_back({"odd control", far.make(ft::kControl, 0x55), 0});
  cases.push_back({"unknown IE", far.iax(sub::kMwi, IeList().add_string(0x7F, "x")), 0});
  cases.push_back({"DTMF begin", far.make(ft::kDtmfBegin, '5'), 0});
  for (const Case& c : cases) {
    call->on_frame(c.in, now);
    std::vector<FullFrame> out;
    // Reads the raw record because sent() would hide the ACK that is checked first.
    for (const Datagram& d : rec.sent) out.push_back(wire::full(d));
    rec.sent.clear();
    ASSERT_FALSE(out.empty()) << c.what;
    EXPECT_TRUE(is_iax(out[0], sub::kAck)) << c.what << ": every full frame is acknowledged";
    EXPECT_EQ(out[0].timestamp, c.in.timestamp) << c.what;
    if (c.reply) {
      ASSERT_EQ(out.size(), 2u) << c.what;
      EXPECT_TRUE(is_iax(out[1], c.reply)) << c.what;
      // The side that asked measures the round trip from its own timestamp, so PONG and LAGRP have
      // to return it unchanged.
      if (c.reply == sub::kPong || c.reply == sub::kLagRp) {
        EXPECT_EQ(out[1].timestamp, c.in.timestamp) << c.what << " echoes the timestamp";
      }
      if (c.reply == sub::kUnsupport) {
        // UNSUPPORT names the subclass that was not understood, 0x7E for the made-up one, so the
        // sender can tell which frame is meant.
        EXPECT_EQ(ies(out[1]).get_u8(ie::kIaxUnknown), c.in.subclass) << c.what;
      }
    } else {
      EXPECT_EQ(out.size(), 1u) << c.what;
    }
    EXPECT_EQ(rec.ends, 0) << c.what << " must not end the call";
  }
}

// The payload is unreadable but the frame header is sound, so the frame still takes its place in
// the sequence. Without an ACK the far end would keep sending it.
TEST_F(OutgoingCall, FramesWithBrokenElementsAreAcknowledgedAndIgnored) {
  establish();
  struct Case {
    const char* what;
    uint64_t subclass;
    std::vector<uint8_t> payload;
  };
  // The first element claims 255 bytes and has two, the second has an id but no length byte, and
  // the third claims five bytes and has one.
  const Case cases[] = {
      {"element longer than the frame", sub::kTransfer, {ie::kCalledNumber, 0xFF, '3', '1'}},
      {"element header cut short", sub::kPing, {ie::kRrJitter}},
      {"unknown subclass, broken element", 0x7E, {0x01, 0x05, 'x'}},
  };
  for (const Case& c : cases) {
    FullFrame broken = far.iax(c.subclass);
    broken.payload = c.payload;
    // The second pass stands for a lost ACK: the same frame comes again marked as a retransmission
    // and must get the same ACK, with no second effect.
    for (int copy = 0; copy < 2; ++copy) {  // the frame and a repeat of it
      broken.retransmitted = copy > 0;
      deliver(broken);
      ASSERT_EQ(rec.sent.size(), 1u) << c.what << ": the ACK and nothing else";
      const FullFrame ack = wire::full(rec.sent[0]);
      rec.sent.clear();
      EXPECT_TRUE(is_iax(ack, sub::kAck)) << c.what;
      EXPECT_EQ(ack.timestamp, broken.timestamp) << c.what;
      // One past the broken frame's number, so it counts as received. The cast keeps the sum in
      // eight bits, where 255 is followed by 0.
      EXPECT_EQ(ack.iseqno, static_cast<uint8_t>(broken.oseqno + 1)) << c.what;
    }
    // The sequence went on past it: the next frame is acted on.
    const FullFrame ping = far.iax(sub::kPing);
    deliver(ping);
    auto out = sent();
    ASSERT_EQ(out.size(), 1u) << c.what;
    EXPECT_TRUE(is_iax(out[0], sub::kPong)) << c.what;
    // The broken TRANSFER must not redirect the call to a number that was only half read.
    EXPECT_TRUE(rec.redirects.empty()) << c.what;
    EXPECT_EQ(rec.ends, 0) << c.what;
  }
  // Three cases sent twice make six broken frames, yet the user gets one message.
  EXPECT_EQ(std::count_if(rec.texts.begin(), rec.texts.end(),
                          [](const std::string& t) { return t.find("malformed") != t.npos; }),
            1)
      << "told once per call";

  // Frames that are never acknowledged stay so when broken.
  for (uint64_t subclass : {sub::kCallToken, sub::kAck, sub::kInval, sub::kVnak}) {
    FullFrame broken = far.iax(subclass);
    broken.payload = {0x01, 0x09};
    deliver(broken);
    EXPECT_TRUE(rec.sent.empty()) << "subclass " << subclass;
    rec.sent.clear();
  }
  // An intact INVAL ends the call, so this also shows that a broken one is not acted on.
  EXPECT_EQ(rec.ends, 0);
  EXPECT_FALSE(call->ended());
}

TEST_F(OutgoingCall, UserRequestsGoOutAsTheirFrames) {
  establish();
  call->send_dtmf('7', now);
  call->send_dtmf('x', now);  // not a digit: nothing
  call->quelch(true, now);
  call->unquelch(now);
  call->quelch(false, now);
  call->transfer("3001", now);
  auto out = sent();
  // Six requests give five frames, as the x produces none.
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0].type, ft::kDtmfEnd);
  EXPECT_EQ(out[0].subclass, static_cast<uint64_t>('7'));
  EXPECT_TRUE(is_iax(out[1], sub::kQuelch));
  // The true passed to quelch asks for music on hold. The element's presence carries the request,
  // so the later quelch(false) must leave it out.
  EXPECT_TRUE(ies(out[1]).has(ie::kMusicOnHold));
  EXPECT_TRUE(is_iax(out[2], sub::kUnquelch));
  EXPECT_TRUE(is_iax(out[3], sub::kQuelch));
  EXPECT_FALSE(ies(out[3]).has(ie::kMusicOnHold));
  EXPECT_TRUE(is_iax(out[4], sub::kTransfer));
  EXPECT_EQ(ies(out[4]).get_string(ie::kCalledNumber), "3001");
}

// The repeated QUELCH is a new frame with its own sequence number, so it is not dropped as a
// duplicate. The call itself has to notice that the hold state did not change.
TEST_F(OutgoingCall, FarEndHoldIsReportedOnceEachWay) {
  establish();
  struct Step {
    uint64_t subclass;
    bool held;
    int changes;  // state changes the frame reports
  };
  const Step steps[] = {{sub::kQuelch, true, 1},
                        {sub::kQuelch, true, 0},
                        {sub::kUnquelch, false, 1},
                        {sub::kUnquelch, false, 0},
                        {sub::kQuelch, true, 1}};
  for (const Step& s : steps) {
    const int before = rec.state_changes;
    call->on_frame(far.iax(s.subclass), now);
    EXPECT_EQ(rec.state_changes - before, s.changes) << s.subclass;
    EXPECT_EQ((call->state_flags() & call_state::kHeldByPeer) != 0, s.held) << s.subclass;
    // Hold is added to the answered state and does not replace it.
    EXPECT_NE(call->state_flags() & call_state::kComplete, 0) << "still answered";
  }
}

TEST_F(OutgoingCall, LostFramesAreResentAndDuplicatesDoNotRepeatEffects) {
  establish();
  call->send_dtmf('1', now);
  auto first = sent();
  ASSERT_EQ(first.size(), 1u);
  now += 1000;
  call->poll(now);
  std::vector<FullFrame> resent;
  // The poll may send other frames too, so only the digit is picked out.
  for (const FullFrame& f : sent()) {
    if (f.type == ft::kDtmfEnd) resent.push_back(f);
  }
  ASSERT_EQ(resent.size(), 1u);
  EXPECT_TRUE(resent[0].retransmitted);
  // The same sequence number lets the far end recognise the digit as one it may already have; a
  // new number would make it a second key press.
  EXPECT_EQ(resent[0].oseqno, first[0].oseqno);

  // The far end's RINGING arrives twice: one state change, ACKed both times.
  far = wire::Far{4000};
  place();
  sent();
  accept();
  FullFrame ring = far.make(ft::kControl, ctl::kRinging);
  const int before = rec.state_changes;
  // The second copy has a number already taken, so its effect must not be repeated.
  deliver(ring);
  deliver(ring);
  EXPECT_EQ(rec.state_changes, before + 1);
}

TEST_F(OutgoingCall, ReportsRoundTripAndBothSidesStatisticsOnceASecond) {
  establish();
  // 90 received and 10 lost make 100 expected packets, which gives the 10 percent checked below.
  rec.stats.packets = 90;
  rec.stats.lost = 10;
  rec.stats.jitter_ms = 12;
  now += 100;
  call->poll(now);
  auto ping = sent();
  ASSERT_EQ(ping.size(), 1u);
  ASSERT_TRUE(is_iax(ping[0], sub::kPing));
  // The loss element packs two values: the percentage in the top eight bits and the number of lost
  // packets in the lower 24.
  EXPECT_EQ(ies(ping[0]).get_u32(ie::kRrLoss), (10u << 24) | 10u);
  now += 40;
  IeList rr;
  rr.add_u32(ie::kRrJitter, 7).add_u32(ie::kRrLoss, (3u << 24) | 5).add_u32(ie::kRrPkts, 200);
  // The PONG repeats the PING's timestamp and arrives 40 ms after it, which gives the round trip
  // of 40.
  deliver(far.make(ft::kIax, sub::kPong, rr, ping[0].timestamp));
  now += 900;
  call->poll(now);
  ASSERT_EQ(rec.reports.size(), 1u);
  const CallQuality& n = rec.reports[0];
  EXPECT_EQ(n.rtt_ms, 40);
  EXPECT_EQ(n.local.packets, 90);
  EXPECT_EQ(n.local.lost, 10);
  EXPECT_EQ(n.local.loss_percent, 10);
  EXPECT_EQ(n.local.jitter_ms, 12);
  EXPECT_EQ(n.remote.jitter_ms, 7);
  // Taken as the far end sent it and not worked out again: 5 lost of 205 would give 2 percent, not
  // 3.
  EXPECT_EQ(n.remote.loss_percent, 3);
  EXPECT_EQ(n.remote.lost, 5);
  EXPECT_EQ(n.remote.packets, 200);
  now += 1000;
  call->poll(now);
  EXPECT_EQ(rec.reports.size(), 2u);
}

// A receive report as the far end sends it: jitter, loss, packets, delay,
// dropped, out of order.
IeList report_of(uint32_t jitter, uint32_t pct, uint32_t lost, uint32_t packets, uint16_t delay,
                 uint32_t dropped, uint32_t ooo) {
  // The lost count has to stay below 2^24, or it would run into the percentage above it.
  IeList rr;
  rr.add_u32(ie::kRrJitter, jitter)
      .add_u32(ie::kRrLoss, (pct << 24) | lost)
      .add_u32(ie::kRrPkts, packets)
      .add_u16(ie::kRrDelay, delay)
      .add_u32(ie::kRrDropped, dropped)
      .add_u32(ie::kRrOoo, ooo);
  return rr;
}

// Our PING and PONG both carry every receive figure of the media side; the
// far end's report fills the remote block whether it came in a PING or a
// PONG, and PINGs recur often enough that the remote block stays current.
TEST_F(OutgoingCall, ReceiveReportsTravelInPingAndPongBothWays) {
  establish();
  rec.stats.jitter_ms = 11;
  rec.stats.delay_ms = 60;
  rec.stats.packets = 295;
  rec.stats.lost = 5;
  rec.stats.dropped = 3;
  rec.stats.out_of_order = 2;
  // 5 lost of 300 is 1.67 percent, sent as 1. The payloads are compared byte by byte, so the order
  // of the elements counts as well as their values.
  const std::vector<uint8_t> ours = proto::encode_ies(report_of(11, 1, 5, 295, 60, 3, 2));
  // Compares the latest report with the elements that were sent, reading a missing one as 0.
  const auto expect_remote = [this](const IeList& rr) {
    ASSERT_FALSE(rec.reports.empty());
    const proto::ReceiveReport& r = rec.reports.back().remote;
    const uint32_t loss = rr.get_u32(ie::kRrLoss).value_or(0);
    EXPECT_EQ(r.jitter_ms, static_cast<int>(rr.get_u32(ie::kRrJitter).value_or(0)));
    EXPECT_EQ(r.loss_percent, static_cast<int>(loss >> 24));
    EXPECT_EQ(r.lost, static_cast<int>(loss & 0xFFFFFF));
    EXPECT_EQ(r.packets, static_cast<int>(rr.get_u32(ie::kRrPkts).value_or(0)));
    EXPECT_EQ(r.delay_ms, rr.get_u16(ie::kRrDelay).value_or(0));
    EXPECT_EQ(r.dropped, static_cast<int>(rr.get_u32(ie::kRrDropped).value_or(0)));
    EXPECT_EQ(r.out_of_order, static_cast<int>(rr.get_u32(ie::kRrOoo).value_or(0)));
  };

  now += 100;
  call->poll(now);
  auto ping = sent();
  ASSERT_EQ(ping.size(), 1u);
  ASSERT_TRUE(is_iax(ping[0], sub::kPing));
  EXPECT_EQ(ping[0].payload, ours) << "our PING";
  const IeList in_pong = report_of(7, 2, 1, 60, 40, 0, 0);
  deliver(far.make(ft::kIax, sub::kPong, in_pong, ping[0].timestamp));
  // Incoming figures become visible with the next periodic report, so the clock has to move on
  // before they are checked.
  now += 1000;
  call->poll(now);
  {
    SCOPED_TRACE("report in their PONG");
    expect_remote(in_pong);
  }

  // Every figure differs from the one in the PONG, so a remote block left over from before cannot
  // pass.
  const IeList in_ping = report_of(9, 4, 12, 288, 80, 6, 1);
  deliver(far.make(ft::kIax, sub::kPing, in_ping));
  auto pong = sent();
  ASSERT_EQ(pong.size(), 1u);
  ASSERT_TRUE(is_iax(pong[0], sub::kPong));
  EXPECT_EQ(pong[0].payload, ours) << "our PONG";
  now += 1000;
  call->poll(now);
  {
    SCOPED_TRACE("report in their PING");
    expect_remote(in_ping);
  }

  // The next PING follows within a few reports, not after most of a minute.
  int pings = 0;
  // Looks at up to five seconds and stops at the first new PING. Repeats of the earlier PING do
  // not count, since they show nothing about how often new ones are sent.
  for (int i = 0; i < 5 && pings == 0; ++i) {
    now += 1000;
    call->poll(now);
    for (const FullFrame& f : sent()) pings += is_iax(f, sub::kPing) && !f.retransmitted;
  }
  EXPECT_EQ(pings, 1);
}

// The call does not dial the new target itself. It reports number and context joined as 3002@sales
// and hangs up its own leg, leaving the new call to whoever receives the redirect.
TEST_F(OutgoingCall, TransferFromTheServerRedialsAndEndsThisLeg) {
  establish();
  deliver(far.iax(
      sub::kTransfer,
      IeList().add_string(ie::kCalledNumber, "3002").add_string(ie::kCalledContext, "sales")));
  EXPECT_EQ(rec.redirects, std::vector<std::string>{"3002@sales"});
  auto out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(is_iax(out[0], sub::kHangup));
  EXPECT_EQ(rec.ends, 1);
}

// A TRANSFER on a call that came in must not make this side dial a number the caller picked; it
// only becomes a message.
TEST(IncomingTransfer, TheCalledSideIsNeverRedirected) {
  testing::CallRecorder rec;
  wire::Far far(4100);
  FullFrame n = far.iax(sub::kNew, IeList().add_u32(ie::kFormat, IAXC_FORMAT_ULAW));
  n.dest_call = 0;
  auto call = Call::take(rec, 301, n, CodecChoice{testing::kUlawAlawGsm, 0}, 0);
  far.take(rec.sent);
  call->on_frame(far.iax(sub::kTransfer, IeList().add_string(ie::kCalledNumber, "9")), 5);
  EXPECT_TRUE(rec.redirects.empty());
  EXPECT_EQ(rec.ends, 0);
  EXPECT_TRUE(rec.texts_contain("transfer this call to 9")) << "the user learns of it";
}

// INVAL says that the peer does not know this call. A HANGUP or an ACK would reach nobody, so
// nothing is sent and the call is finished without waiting.
TEST_F(OutgoingCall, InvalEndsTheCallWithoutReply) {
  establish();
  deliver(far.iax(sub::kInval));
  EXPECT_EQ(rec.ends, 1);
  EXPECT_TRUE(call->finished());
  EXPECT_TRUE(rec.sent.empty());
}

// An INVAL counts only with the peer's own call number as its source. The numbers tried include
// both ends of the 15-bit range, 0 and 0x7FFF.
TEST_F(OutgoingCall, InvalFromAnotherCallNumberIsIgnored) {
  establish();
  for (uint16_t forged : {0, 1, 4001, 0x7FFF}) {
    FullFrame inval = far.iax(sub::kInval);
    inval.source_call = forged;
    deliver(inval);
  }
  EXPECT_EQ(rec.ends, 0);
  EXPECT_FALSE(call->ended()) << "a forged INVAL hung up the call";
}

// --- incoming ---------------------------------------------------------------

FullFrame incoming_new(wire::Far& far, const IeList& list) {
  FullFrame f = far.iax(sub::kNew, list);
  // A NEW has no destination number, because the caller cannot know ours yet.
  f.dest_call = 0;
  return f;
}

// Builds the elements of a typical NEW. A format or capability of 0 leaves the element out instead
// of sending an empty mask, which is how a caller that names only a format is made.
IeList caller(int capability, int format) {
  IeList n;
  n.add_u16(ie::kVersion, 2);
  n.add_string(ie::kCalledNumber, "100");
  n.add_string(ie::kCalledContext, "intercom");
  n.add_string(ie::kCallingNumber, "2001");
  n.add_string(ie::kCallingName, "Front Desk");
  if (format) n.add_u32(ie::kFormat, static_cast<uint32_t>(format));
  if (capability) n.add_u32(ie::kCapability, static_cast<uint32_t>(capability));
  n.add_empty(ie::kCallToken);
  return n;
}

TEST(IncomingCall, CodecChoiceFollowsPreferenceThenCallerThenOrder) {
  struct Case {
    const char* what;
    int allowed, preferred, capability, format, expected;  // expected 0: REJECT
  };
  // With GSM preferred and both sides able to use it, GSM wins over the caller's ulaw. With no
  // preference and the caller asking for speex, which is not allowed, alaw and gsm remain and alaw
  // is taken. iLBC leads to a REJECT even where it is allowed, preferred and the only codec
  // offered.
  const Case cases[] = {
      {"our preference when the caller has it", testing::kUlawAlawGsm, IAXC_FORMAT_GSM,
       IAXC_FORMAT_ULAW | IAXC_FORMAT_GSM, IAXC_FORMAT_ULAW, IAXC_FORMAT_GSM},
      {"caller's format when ours is not possible", testing::kUlawAlawGsm, IAXC_FORMAT_GSM,
       IAXC_FORMAT_ULAW | IAXC_FORMAT_ALAW, IAXC_FORMAT_ALAW, IAXC_FORMAT_ALAW},
      {"best common one otherwise", testing::kUlawAlawGsm, 0,
       IAXC_FORMAT_ALAW | IAXC_FORMAT_GSM | IAXC_FORMAT_SPEEX, IAXC_FORMAT_SPEEX, IAXC_FORMAT_ALAW},
      {"format alone stands for capability", testing::kUlawAlawGsm, IAXC_FORMAT_ULAW, 0,
       IAXC_FORMAT_GSM, IAXC_FORMAT_GSM},
      {"iLBC is never chosen", testing::kUlawAlawGsm | IAXC_FORMAT_ILBC, IAXC_FORMAT_ILBC,
       IAXC_FORMAT_ILBC, IAXC_FORMAT_ILBC, 0},
      {"nothing in common", IAXC_FORMAT_GSM, IAXC_FORMAT_GSM, IAXC_FORMAT_SPEEX, IAXC_FORMAT_SPEEX,
       0},
  };
  for (const Case& c : cases) {
    testing::CallRecorder rec;
    wire::Far far(4100);
    auto call = Call::take(rec, 301, incoming_new(far, caller(c.capability, c.format)),
                           CodecChoice{c.allowed, c.preferred}, 0);
    auto out = far.take(rec.sent);
    ASSERT_FALSE(out.empty()) << c.what;
    if (c.expected) {
      ASSERT_EQ(out.size(), 2u) << c.what;
      ASSERT_TRUE(is_iax(out[0], sub::kAccept)) << c.what;
      EXPECT_EQ(ies(out[0]).get_u32(ie::kFormat), static_cast<uint32_t>(c.expected)) << c.what;
      EXPECT_EQ(out[1].type, ft::kControl) << c.what << ": RINGING after ACCEPT";
      EXPECT_EQ(out[1].subclass, ctl::kRinging) << c.what;
      EXPECT_EQ(call->format(), c.expected) << c.what;
      // Ringing without the OUTGOING flag is what marks a call waiting to be answered on this
      // side.
      EXPECT_EQ(call->state_flags(), IAXC_CALL_STATE_ACTIVE | IAXC_CALL_STATE_RINGING) << c.what;
    } else {
      ASSERT_EQ(out.size(), 1u) << c.what;
      ASSERT_TRUE(is_iax(out[0], sub::kReject)) << c.what;
      EXPECT_EQ(ies(out[0]).get_u8(ie::kCauseCode), 58) << c.what;
      EXPECT_TRUE(call->ended()) << c.what;
      EXPECT_FALSE(rec.texts.empty()) << c.what;
    }
  }
}

TEST(IncomingCall, FieldsAnswerAndReject) {
  testing::CallRecorder rec;
  wire::Far far(4100);
  auto call = Call::take(rec, 301, incoming_new(far, caller(IAXC_FORMAT_ULAW, IAXC_FORMAT_ULAW)),
                         CodecChoice{testing::kUlawAlawGsm, 0}, 0);
  EXPECT_EQ(call->remote(), "2001");
  EXPECT_EQ(call->remote_name(), "Front Desk");
  EXPECT_EQ(call->local(), "100");
  EXPECT_EQ(call->local_context(), "intercom");
  EXPECT_TRUE(call->ringing_in());
  // Clears the ACCEPT and RINGING sent by take, so that the answer is the only frame counted
  // below.
  far.take(rec.sent);
  call->answer(10);
  auto out = far.take(rec.sent);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].type, ft::kControl);
  EXPECT_EQ(out[0].subclass, ctl::kAnswer);
  EXPECT_EQ(call->state_flags(), IAXC_CALL_STATE_ACTIVE | IAXC_CALL_STATE_COMPLETE);

  testing::CallRecorder rec2;
  // Has neither names nor numbers, only what is needed to agree on a codec. The missing names read
  // as "unknown", while a missing context stays empty.
  IeList bare;
  bare.add_u16(ie::kVersion, 2);
  bare.add_u32(ie::kFormat, IAXC_FORMAT_ULAW);
  auto anonymous =
      Call::take(rec2, 302, incoming_new(far, bare), CodecChoice{testing::kUlawAlawGsm, 0}, 0);
  EXPECT_EQ(anonymous->remote(), "unknown");
  EXPECT_EQ(anonymous->remote_name(), "unknown");
  EXPECT_EQ(anonymous->local(), "unknown");
  EXPECT_EQ(anonymous->local_context(), "");
  rec2.sent.clear();
  anonymous->reject(5);
  ASSERT_EQ(rec2.sent.size(), 1u);
  EXPECT_TRUE(is_iax(wire::full(rec2.sent[0]), sub::kReject));
  EXPECT_EQ(rec2.ends, 1);
}

// Even a refused call gets a Call object. It has ended for the user, but it is not finished,
// because the REJECT may have to be sent again until it is acknowledged.
TEST(IncomingCall, RefusalWhenNoAppearanceIsFreeCarriesACause) {
  testing::CallRecorder rec;
  wire::Far far(4100);
  auto call = Call::refuse(rec, 303, incoming_new(far, caller(IAXC_FORMAT_ULAW, IAXC_FORMAT_ULAW)),
                           "No free call appearances", 17, 0);
  auto out = far.take(rec.sent);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_TRUE(is_iax(out[0], sub::kReject));
  EXPECT_EQ(ies(out[0]).get_u8(ie::kCauseCode), 17);
  EXPECT_TRUE(call->ended());
  EXPECT_FALSE(call->finished());
}

}  // namespace
}  // namespace kalvane::session
