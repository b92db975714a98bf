// What a call puts on the wire, checked against what a server expects: NEW
// and its elements, the token round trip, AUTHREP, the ACK of ACCEPT, voice
// framing, the answers to PING and LAGRQ, and the frames of user actions.
#include <gtest/gtest.h>

#include <algorithm>

#include "iaxc.h"
#include "session/call.h"
#include "tests/support/wire.h"

namespace kalvane::wire {
namespace {

using session::Millis;

// The two numbers differ, so a frame with source and destination swapped fails the checks.
constexpr uint16_t kOurCall = 0x0222;
constexpr uint16_t kServerCall = 0x1234;

// Keeps the events these tests look at and drops the others. Sent datagrams go to the recorder,
// from which take() hands them out decoded.
class Listener : public session::CallListener {
 public:
  void transmit(const session::Datagram& d) override { recorder.record(d); }
  void text(int, const std::string& m) override { texts.push_back(m); }
  void state_changed() override {}
  void format_agreed(int f) override { agreed = f; }
  void voice(int, uint32_t, const uint8_t*, size_t) override { ++voices; }
  void comfort_noise(uint32_t, int) override {}
  void netstat(const session::CallQuality&) override {}
  // No audio is received through a jitter buffer here, so the statistics are value-initialised.
  proto::ReceiveStats receive_stats() override { return {}; }
  void ended() override { ++ends; }

  Recorder recorder;
  std::vector<std::string> texts;
  int agreed = 0, voices = 0, ends = 0;
};

// The dial string and the split target name the same user, host and number. The preferred codec is
// one of the three offered, which the check of the NEW depends on.
session::OutgoingRequest request() {
  session::OutgoingRequest r;
  r.dial = "alice:secret@127.0.0.1/100";
  r.target.user = "alice";
  r.target.password = "secret";
  r.target.host = "127.0.0.1";
  r.target.number = "100";
  r.caller_name = "Alice A";
  r.caller_number = "2001";
  r.capability = IAXC_FORMAT_ULAW | IAXC_FORMAT_ALAW | IAXC_FORMAT_GSM;
  r.preferred = IAXC_FORMAT_ULAW;
  return r;
}

// v & (v - 1) clears the lowest set bit: 4 gives 100 & 011 = 0, while 6 gives 110 & 101 = 100.
// Zero has to be excluded, because it would pass as well.
bool is_single_bit(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Holds one outgoing call and a clock that moves when a test moves it. The fixture plays the
// server by handing in frames with explicit timestamps and sequence numbers.
class OutgoingCallWire : public ::testing::Test {
 protected:
  Sent place() {
    call_ = session::Call::place(listener_, kOurCall, request(), now_);
    auto sent = listener_.recorder.take();
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? Sent{} : sent[0];
  }

  // Returns everything recorded since the last take(), so frames a test does not care about have
  // to be drained before the call.
  std::vector<Sent> deliver(const proto::FullFrame& f) {
    call_->on_frame(f, now_);
    return listener_.recorder.take();
  }

  // NEW -> ACCEPT (no authentication) -> ANSWER; next server seqno returned.
  uint8_t accepted_and_answered() {
    // The server uses sequence number 0 for ACCEPT and 1 for ANSWER, so its next one is 2. Both
    // carry iseqno 1 because the NEW, our frame 0, is the one numbered frame we have sent.
    place();
    now_ += 10;
    proto::IeList accept;
    accept.add_u32(ie::kFormat, IAXC_FORMAT_ULAW).add_bitmask64(ie::kFormat2, IAXC_FORMAT_ULAW);
    deliver(server_iax(kServerCall, kOurCall, 15, 0, 1, sub::kAccept, accept));
    now_ += 10;
    deliver(server_frame(kServerCall, kOurCall, 30, 1, 1, ft::kControl, ctl::kAnswer));
    return 2;
  }

  // Declared before call_, so the call is destroyed while its listener still exists.
  Listener listener_;
  std::unique_ptr<session::Call> call_;
  // The call counts its timestamps from the moment it is placed, not from this value, so the start
  // may lie anywhere.
  Millis now_ = 2000000;
};

TEST_F(OutgoingCallWire, NewCarriesWhatServersReadWithVersionFirstAndTokenLast) {
  const Sent n = place();
  ASSERT_TRUE(n.is_iax(sub::kNew));
  EXPECT_EQ(n.full->source_call, kOurCall);
  EXPECT_EQ(n.full->dest_call, 0);
  EXPECT_EQ(n.full->oseqno, 0);
  EXPECT_EQ(n.full->iseqno, 0);
  ASSERT_TRUE(n.ies.has_value());
  // The ids come in the order sent, so front() and back() check position and not just presence.
  const auto ids = ids_of(*n.ies);
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.front(), ie::kVersion);
  EXPECT_EQ(n.ies->get_u16(ie::kVersion), 2);
  EXPECT_EQ(ids.back(), ie::kCallToken);
  EXPECT_TRUE(n.ies->items().back().data.empty());
  EXPECT_EQ(n.ies->get_string(ie::kCalledNumber), "100");
  EXPECT_EQ(n.ies->get_string(ie::kUsername), "alice");
  EXPECT_EQ(n.ies->get_string(ie::kCallingNumber), "2001");
  EXPECT_EQ(n.ies->get_string(ie::kCallingName), "Alice A");
  EXPECT_FALSE(n.ies->has(ie::kPassword));  // the secret only ever goes as MD5
  // Format: one codec, the same in the 32- and 64-bit forms.
  const auto format = n.ies->get_u32(ie::kFormat);
  const auto format2 = n.ies->get_bitmask64(ie::kFormat2);
  // Both optionals are dereferenced below, so a missing element has to stop the test.
  ASSERT_TRUE(format && format2);
  EXPECT_TRUE(is_single_bit(*format));
  EXPECT_EQ(*format2, *format);
  // Capability: everything offered, in both forms, including the format.
  const auto cap = n.ies->get_u32(ie::kCapability);
  const auto cap2 = n.ies->get_bitmask64(ie::kCapability2);
  ASSERT_TRUE(cap && cap2);
  EXPECT_EQ(*cap2, *cap);
  // The offer has to match the request's full capability; naming the preferred codec alone would
  // fail.
  EXPECT_EQ(*cap, static_cast<uint32_t>(request().capability));
  EXPECT_TRUE(*cap & *format);
  // Each element only once.
  auto sorted = ids;
  // Sorting puts equal ids next to each other, where adjacent_find sees a repeated element.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

// The token reply is outside the numbered exchange. The NEW therefore goes out as if for the first
// time, just later and with the token filled in.
TEST_F(OutgoingCallWire, CallTokenReplyRepeatsTheNewWithTheTokenAndNoAck) {
  const Sent first = place();
  now_ += 20;
  const auto sent = deliver(server_iax(1, kOurCall, first.full->timestamp, 0, 1, sub::kCallToken,
                                       proto::IeList().add_string(ie::kCallToken, "t0k3n")));
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(sent[0].is_iax(sub::kNew));
  EXPECT_EQ(sent[0].full->source_call, kOurCall);
  // The reply came from call 1, which is not the server's number for this call and must not be
  // adopted.
  EXPECT_EQ(sent[0].full->dest_call, 0);
  EXPECT_EQ(sent[0].full->oseqno, 0);
  // Still 0, because the token reply does not count as a received frame.
  EXPECT_EQ(sent[0].full->iseqno, 0);
  EXPECT_GT(sent[0].full->timestamp, first.full->timestamp);
  EXPECT_EQ(sent[0].ies->get_string(ie::kCallToken), "t0k3n");
  EXPECT_EQ(sent[0].ies->get_string(ie::kCalledNumber), "100");
}

TEST_F(OutgoingCallWire, AuthReqIsAnsweredWithMd5ToTheServersCallNumber) {
  place();
  now_ += 10;
  proto::IeList auth;
  // Both methods are offered, and the digest has to win over the plain password.
  auth.add_u16(ie::kAuthMethods, proto::auth_method::kMd5 | proto::auth_method::kPlaintext)
      .add_string(ie::kChallenge, "180428938")
      .add_string(ie::kUsername, "alice");
  const auto sent = deliver(server_iax(kServerCall, kOurCall, 12, 0, 1, sub::kAuthReq, auth));
  const Sent* rep = find_iax(sent, sub::kAuthRep);
  ASSERT_NE(rep, nullptr);
  EXPECT_EQ(rep->full->dest_call, kServerCall);
  // The NEW took sequence number 0, so this frame is 1. Its iseqno of 1 confirms the AUTHREQ, the
  // server's frame 0.
  EXPECT_EQ(rep->full->oseqno, 1);
  EXPECT_EQ(rep->full->iseqno, 1);
  // The same pair of challenge and password as in the known-answer test of the registration, so
  // the digest is an independent value.
  EXPECT_EQ(rep->ies->get_string(ie::kMd5Result), "ad6f1465dc23c099d22124a6fec4cd54");
  EXPECT_FALSE(rep->ies->has(ie::kPassword));
}

TEST_F(OutgoingCallWire, AcceptIsAcknowledgedAtOnce) {
  place();
  now_ += 10;
  proto::IeList accept;
  accept.add_u32(ie::kFormat, IAXC_FORMAT_GSM).add_bitmask64(ie::kFormat2, IAXC_FORMAT_GSM);
  const auto acc = server_iax(kServerCall, kOurCall, 15, 0, 1, sub::kAccept, accept);
  const auto sent = deliver(acc);
  ASSERT_EQ(count_iax(sent, sub::kAck), 1u);
  // An ACK shows our next sequence number without using it up: after the NEW that is 1, and it
  // stays 1 for the next real frame.
  expect_ack_of(*find_iax(sent, sub::kAck), acc, kOurCall, 1, 1);
  EXPECT_EQ(listener_.agreed, IAXC_FORMAT_GSM);  // the server's choice, within our offer
}

TEST_F(OutgoingCallWire, VoiceStartsWithAFullFrameNamingTheCodecThenMiniFrames) {
  accepted_and_answered();
  listener_.recorder.take();
  // 160 octets of u-law are 20 ms at 8000 samples a second, the same as the step of now_ below.
  const std::vector<uint8_t> frame(160, 0x55);
  std::vector<Sent> voice;
  for (int i = 0; i < 5; ++i) {
    call_->send_voice(IAXC_FORMAT_ULAW, frame.data(), frame.size(), false, now_);
    for (auto& s : listener_.recorder.take()) voice.push_back(std::move(s));
    now_ += 20;
  }
  // One datagram per packet: no frame is held back, and none is sent in both forms.
  ASSERT_EQ(voice.size(), 5u);
  ASSERT_TRUE(voice[0].is(ft::kVoice, IAXC_FORMAT_ULAW));
  EXPECT_EQ(voice[0].full->payload, frame);
  EXPECT_EQ(voice[0].full->dest_call, kServerCall);
  uint32_t last = voice[0].full->timestamp;
  // Mini frames carry the low 16 bits of the time. If the full frame says 20, the four that follow
  // have to say 40, 60, 80 and 100.
  for (size_t i = 1; i < voice.size(); ++i) {
    ASSERT_TRUE(voice[i].mini.has_value()) << i;
    EXPECT_EQ(voice[i].mini->source_call, kOurCall);
    EXPECT_EQ(voice[i].mini->payload, frame);
    // Exactly one packet duration later each time.
    EXPECT_EQ(voice[i].mini->timestamp, static_cast<uint16_t>(last + 20)) << i;
    last += 20;
  }
}

// A mini frame does not say which codec it holds, so the receiver has to be told by a full frame
// before the first packet in the new one.
TEST_F(OutgoingCallWire, CodecChangeSendsAFullFrameAgain) {
  accepted_and_answered();
  listener_.recorder.take();
  const std::vector<uint8_t> ulaw(160, 0x55), gsm(33, 0x11);
  call_->send_voice(IAXC_FORMAT_ULAW, ulaw.data(), ulaw.size(), false, now_);
  now_ += 20;
  call_->send_voice(IAXC_FORMAT_GSM, gsm.data(), gsm.size(), false, now_);
  const auto sent = listener_.recorder.take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].is(ft::kVoice, IAXC_FORMAT_ULAW));
  EXPECT_TRUE(sent[1].is(ft::kVoice, IAXC_FORMAT_GSM));
}

// The sender measures the round trip from the echoed timestamp, so the answer has to carry the
// request's time and not our own.
TEST_F(OutgoingCallWire, PingAndLagRequestAreAnsweredWithTheirTimestamp) {
  const uint8_t seq = accepted_and_answered();
  listener_.recorder.take();
  const auto ping = server_iax(kServerCall, kOurCall, 21000, seq, 1, sub::kPing);
  auto sent = deliver(ping);
  const Sent* pong = find_iax(sent, sub::kPong);
  ASSERT_NE(pong, nullptr);
  EXPECT_EQ(pong->full->timestamp, ping.timestamp);
  EXPECT_EQ(pong->full->dest_call, kServerCall);
  // The PING used sequence number 2, so the PONG says that 3 is expected next. The LAGRQ below
  // then uses 3.
  EXPECT_EQ(pong->full->iseqno, static_cast<uint8_t>(seq + 1));

  const auto lagrq = server_iax(kServerCall, kOurCall, 22000, seq + 1, 1, sub::kLagRq);
  sent = deliver(lagrq);
  const Sent* lagrp = find_iax(sent, sub::kLagRp);
  ASSERT_NE(lagrp, nullptr);
  EXPECT_EQ(lagrp->full->timestamp, lagrq.timestamp);
}

TEST_F(OutgoingCallWire, UserActionsBecomeTheirFrames) {
  accepted_and_answered();
  listener_.recorder.take();
  call_->send_dtmf('5', now_);
  auto sent = listener_.recorder.take();
  ASSERT_FALSE(sent.empty());
  // The digit travels in the subclass, which is why the payload has to be empty.
  EXPECT_TRUE(sent.back().is(ft::kDtmfEnd, '5'));
  EXPECT_TRUE(sent.back().full->payload.empty());

  // The clock moves within the argument, so each action happens 10 ms after the one before.
  call_->quelch(false, now_ += 10);
  sent = listener_.recorder.take();
  ASSERT_EQ(count_iax(sent, sub::kQuelch), 1u);

  call_->unquelch(now_ += 10);
  sent = listener_.recorder.take();
  ASSERT_EQ(count_iax(sent, sub::kUnquelch), 1u);

  call_->transfer("200", now_ += 10);
  sent = listener_.recorder.take();
  const Sent* transfer = find_iax(sent, sub::kTransfer);
  ASSERT_NE(transfer, nullptr);
  // The target of a transfer goes in the called number element, as it does in a NEW.
  EXPECT_EQ(transfer->ies->get_string(ie::kCalledNumber), "200");

  call_->hangup(now_ += 10);
  sent = listener_.recorder.take();
  const Sent* hangup = find_iax(sent, sub::kHangup);
  ASSERT_NE(hangup, nullptr);
  EXPECT_EQ(hangup->ies->get_u8(ie::kCauseCode), 16);
  EXPECT_EQ(hangup->full->dest_call, kServerCall);
}

// The clock stands still here, so the call has to move the timestamps on by itself, for example
// 20, 21, 22, 23 rather than 20 four times.
TEST_F(OutgoingCallWire, FullFrameTimestampsOfSignallingStrictlyIncrease) {
  accepted_and_answered();
  listener_.recorder.take();
  // Several frames within the same millisecond.
  call_->send_dtmf('1', now_);
  call_->send_dtmf('2', now_);
  call_->quelch(false, now_);
  call_->unquelch(now_);
  const auto sent = listener_.recorder.take();
  ASSERT_EQ(sent.size(), 4u);
  for (size_t i = 1; i < sent.size(); ++i) {
    EXPECT_GT(sent[i].full->timestamp, sent[i - 1].full->timestamp) << i;
    // Sequence numbers are one octet and wrap from 255 to 0. The sum is an int, so it is cut back
    // before the comparison.
    EXPECT_EQ(sent[i].full->oseqno, static_cast<uint8_t>(sent[i - 1].full->oseqno + 1)) << i;
  }
}

TEST_F(OutgoingCallWire, UnknownIaxSubclassGetsUnsupportNamingIt) {
  const uint8_t seq = accepted_and_answered();
  listener_.recorder.take();
  const auto odd = server_iax(kServerCall, kOurCall, 25000, seq, 1, 0x3F);
  const auto sent = deliver(odd);
  const Sent* unsupport = find_iax(sent, sub::kUnsupport);
  ASSERT_NE(unsupport, nullptr);
  // The element repeats the subclass we did not understand, so the server can tell which of its
  // frames was refused.
  EXPECT_EQ(unsupport->ies->get_u8(ie::kIaxUnknown), 0x3F);
}

// The server asks us to move the call to another peer. The request has to be declined with a
// TXREJ, so that the server is not left waiting.
TEST_F(OutgoingCallWire, TransferRequestIsRefusedWithTxRej) {
  const uint8_t seq = accepted_and_answered();
  listener_.recorder.take();
  const auto sent = deliver(server_iax(kServerCall, kOurCall, 25000, seq, 1, sub::kTxReq,
                                       proto::IeList().add_u16(ie::kCallNo, 77)));
  EXPECT_EQ(count_iax(sent, sub::kTxRej), 1u);
}

TEST_F(OutgoingCallWire, VnakResendsEveryUnacknowledgedFrameFromItsSeqnoOn) {
  const uint8_t seq = accepted_and_answered();
  listener_.recorder.take();
  call_->send_dtmf('1', now_);
  call_->send_dtmf('2', now_);
  call_->send_dtmf('3', now_);
  const auto originals = listener_.recorder.take();
  ASSERT_EQ(originals.size(), 3u);
  // The server got the first digit but not the rest.
  const uint8_t missing = static_cast<uint8_t>(originals[1].full->oseqno);
  // The iseqno of the VNAK names the first missing frame and confirms those before it: with 2,
  // frames 2 and 3 go again and 1 does not.
  const auto sent = deliver(server_iax(kServerCall, kOurCall, 26000, seq, missing, sub::kVnak));
  ASSERT_EQ(sent.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(sent[i].full.has_value());
    EXPECT_TRUE(sent[i].full->retransmitted);
    EXPECT_EQ(sent[i].full->oseqno, originals[i + 1].full->oseqno);
    // A resend repeats the frame as first sent, with the old timestamp and the retransmitted flag
    // set.
    EXPECT_EQ(sent[i].full->timestamp, originals[i + 1].full->timestamp);
    EXPECT_EQ(sent[i].full->subclass, originals[i + 1].full->subclass);
  }
}

TEST_F(OutgoingCallWire, GapIsAnsweredWithVnakAndDuplicateWithAnAck) {
  const uint8_t seq = accepted_and_answered();
  listener_.recorder.take();
  // One frame skipped: ask for it again, do not act on the later one.
  auto sent =
      deliver(server_frame(kServerCall, kOurCall, 27000, seq + 1, 1, ft::kControl, ctl::kRinging));
  // The server's next number is 2 but the RINGING came with 3. A single datagram means that the
  // frame was not acknowledged as well.
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(sent[0].is_iax(sub::kVnak));
  EXPECT_EQ(sent[0].full->iseqno, seq);  // the one still expected
  // The ANSWER seen again (its ACK was lost): ACK it again.
  const auto answer_again =
      server_frame(kServerCall, kOurCall, 30, seq - 1, 1, ft::kControl, ctl::kAnswer);
  sent = deliver(answer_again);
  ASSERT_EQ(sent.size(), 1u);
  // The expected iseqno is still 2, so the repeated ANSWER was not counted twice. Our own sequence
  // number is read from the ACK itself and is not checked here.
  expect_ack_of(sent[0], answer_again, kOurCall, sent[0].full->oseqno, seq);
}

TEST_F(OutgoingCallWire, HangupFromTheServerIsAcknowledgedAndEndsTheCall) {
  const uint8_t seq = accepted_and_answered();
  listener_.recorder.take();
  const auto hangup = server_iax(kServerCall, kOurCall, 28000, seq, 1, sub::kHangup,
                                 proto::IeList().add_u8(ie::kCauseCode, 16));
  const auto sent = deliver(hangup);
  ASSERT_EQ(count_iax(sent, sub::kAck), 1u);
  // The iseqno is now 3, which counts the HANGUP as received; ending the call must not come before
  // that ACK.
  expect_ack_of(*find_iax(sent, sub::kAck), hangup, kOurCall, 1, seq + 1);
  EXPECT_EQ(listener_.ends, 1);
  EXPECT_EQ(count_iax(sent, sub::kHangup), 0u);  // no HANGUP back
}

// The server never answers. The test follows the call's own timers until it gives up, and looks at
// each resend on the way.
TEST_F(OutgoingCallWire, UnansweredFramesAreRetransmittedThenTheCallIsGivenUp) {
  const Sent n = place();
  int resends = 0;
  for (int i = 0; i < 20 && listener_.ends == 0; ++i) {
    const Millis wake = call_->next_wake();
    // Also catches a call that has stopped its timers without ending, as its next wake would lie
    // far beyond this.
    ASSERT_LT(wake, now_ + 60000);
    // A wake that is already past must not turn the clock back.
    now_ = std::max(now_, wake);
    call_->poll(now_);
    for (const auto& s : listener_.recorder.take()) {
      ASSERT_TRUE(s.is_iax(sub::kNew));
      EXPECT_TRUE(s.full->retransmitted);
      EXPECT_EQ(s.full->timestamp, n.full->timestamp);
      EXPECT_EQ(s.full->oseqno, n.full->oseqno);
      ++resends;
    }
  }
  // Giving up is reported once, however many resends came before it.
  EXPECT_EQ(listener_.ends, 1);
  EXPECT_GE(resends, 2);
  EXPECT_LE(resends, 5);
}

// Mini frames carry only 16 bits of time: when the upper bits change a full
// frame resynchronises the receiver.
TEST_F(OutgoingCallWire, VoiceCrossingThe16BitWrapGoesAsAFullFrame) {
  accepted_and_answered();
  listener_.recorder.take();
  const std::vector<uint8_t> frame(160, 0x55);
  // The call's clock stands at 20 after the setup, so the first packet is at 20 + 65336 = 65356.
  // The tenth, 180 ms later, reaches 65536.
  now_ += 65536 - 200;  // just before the wrap of the call's clock
  std::vector<Sent> voice;
  for (int i = 0; i < 20; ++i) {
    call_->send_voice(IAXC_FORMAT_ULAW, frame.data(), frame.size(), false, now_);
    for (auto& s : listener_.recorder.take()) {
      // Other frames the call may send are left out, so that the index counts voice packets alone.
      if (s.is(ft::kVoice, IAXC_FORMAT_ULAW) || s.mini) voice.push_back(std::move(s));
    }
    now_ += 20;
  }
  ASSERT_EQ(voice.size(), 20u);
  uint32_t previous = voice[0].full ? voice[0].full->timestamp : 0;
  ASSERT_TRUE(voice[0].full.has_value());
  bool crossed = false;
  for (size_t i = 1; i < voice.size(); ++i) {
    // The full time is carried along here, since a mini frame shows just its low half.
    const uint32_t ts = previous + 20;
    // From 65516 to 65536 the upper half goes from 0 to 1, so this packet must be a full frame. A
    // mini frame would carry 0, which looks like a jump back.
    if ((ts >> 16) != (previous >> 16)) {
      crossed = true;
      ASSERT_TRUE(voice[i].full.has_value()) << i;
      EXPECT_EQ(voice[i].full->timestamp, ts);
    } else {
      ASSERT_TRUE(voice[i].mini.has_value()) << i;
      EXPECT_EQ(voice[i].mini->timestamp, static_cast<uint16_t>(ts));
    }
    previous = ts;
  }
  // Without this the test would also pass if the run never reached the wrap.
  EXPECT_TRUE(crossed);
}

// A call from the server: ACCEPT must precede RINGING (servers drop control
// frames of a call they have not seen accepted), and it names one codec.
TEST(IncomingCallWire, AcceptComesBeforeRingingAndNamesOneCodec) {
  Listener listener;
  proto::IeList ies;
  ies.add_u16(ie::kVersion, 2)
      .add_string(ie::kCalledNumber, "2001")
      .add_string(ie::kCallingNumber, "100")
      .add_string(ie::kCallingName, "Bob")
      .add_u32(ie::kFormat, IAXC_FORMAT_ULAW | IAXC_FORMAT_GSM)
      .add_u32(ie::kCapability, IAXC_FORMAT_ULAW | IAXC_FORMAT_GSM | IAXC_FORMAT_ALAW)
      .add_empty(ie::kCallToken);
  // The server does not know our number yet and has received nothing from us, so the destination
  // and the iseqno are both 0.
  const auto new_frame = server_iax(kServerCall, 0, 3, 0, 0, sub::kNew, ies);
  session::CodecChoice codecs;
  // The caller also offers u-law, which is not allowed here, so GSM and A-law are the codecs left
  // to choose from.
  codecs.allowed = IAXC_FORMAT_GSM | IAXC_FORMAT_ALAW;
  auto call = session::Call::take(listener, kOurCall, new_frame, codecs, 3000);
  const auto sent = listener.recorder.take();

  // sent.size() stands for "not found", which is why the ASSERT_LT checks below come before the
  // order is compared.
  size_t accept_at = sent.size(), ringing_at = sent.size();
  for (size_t i = 0; i < sent.size(); ++i) {
    // Keeps the first match, so a later repeat cannot move the position.
    if (sent[i].is_iax(sub::kAccept) && accept_at == sent.size()) accept_at = i;
    if (sent[i].is(ft::kControl, ctl::kRinging) && ringing_at == sent.size()) ringing_at = i;
    if (sent[i].full) {
      EXPECT_EQ(sent[i].full->dest_call, kServerCall) << i;
    }
  }
  ASSERT_LT(accept_at, sent.size());
  ASSERT_LT(ringing_at, sent.size());
  EXPECT_LT(accept_at, ringing_at);
  const Sent& accept = sent[accept_at];
  EXPECT_EQ(accept.full->source_call, kOurCall);
  EXPECT_EQ(accept.full->iseqno, 1);  // acknowledges the NEW
  const auto format = accept.ies->get_u32(ie::kFormat);
  ASSERT_TRUE(format.has_value());
  // The NEW named two codecs as its format, so copying that value into the ACCEPT would fail here.
  EXPECT_TRUE(is_single_bit(*format));
  EXPECT_TRUE(*format & codecs.allowed);
  EXPECT_TRUE(*format & (IAXC_FORMAT_ULAW | IAXC_FORMAT_GSM | IAXC_FORMAT_ALAW));
  EXPECT_EQ(accept.ies->get_bitmask64(ie::kFormat2), *format);
}

// The offer and our allowed set share no bit. The caller has to be told with a REJECT and its
// cause, and must not see an ACCEPT first.
TEST(IncomingCallWire, NoCommonCodecIsRejectedWithCause58) {
  Listener listener;
  proto::IeList ies;
  ies.add_u16(ie::kVersion, 2)
      .add_string(ie::kCalledNumber, "2001")
      .add_u32(ie::kFormat, IAXC_FORMAT_G729A)
      .add_u32(ie::kCapability, IAXC_FORMAT_G729A);
  const auto new_frame = server_iax(kServerCall, 0, 3, 0, 0, sub::kNew, ies);
  session::CodecChoice codecs;
  codecs.allowed = IAXC_FORMAT_ULAW;
  // The refusal is sent from within take(), so no poll is needed before the frames are read.
  auto call = session::Call::take(listener, kOurCall, new_frame, codecs, 3000);
  const auto sent = listener.recorder.take();
  const Sent* reject = find_iax(sent, sub::kReject);
  ASSERT_NE(reject, nullptr);
  EXPECT_EQ(reject->full->dest_call, kServerCall);
  EXPECT_EQ(reject->ies->get_u8(ie::kCauseCode), 58);
  EXPECT_EQ(find_iax(sent, sub::kAccept), nullptr);
}

}  // namespace
}  // namespace kalvane::wire
