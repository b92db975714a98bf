// Encrypted calls: the frame cipher on its own, then two calls talking
// through it, and the refusals an account's security rules call for.
#include "session/encryption.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "call_fixture.h"
#include "protocol/aes.h"
#include "protocol/md5.h"
#include "session/call.h"

namespace kalvane::session::testing {
namespace {

namespace sub = proto::iax_subclass;
namespace ft = proto::frame_type;
using Error = FrameCipher::OpenError;

// The payload steps by 13, so neighbouring octets differ and a shifted one shows up in a
// comparison. The encoded header is 12 octets, 4 of which stay readable when sealed, so the part
// to encrypt is 8 octets plus the payload.
Datagram full_frame(size_t payload) {
  std::vector<uint8_t> body(payload);
  for (size_t i = 0; i < payload; ++i) body[i] = static_cast<uint8_t>(i * 13 + 1);
  return proto::encode_full(
      proto::make_full_frame(300, 4000, 1234, 3, 4, ft::kVoice, IAXC_FORMAT_ULAW, body));
}

// A mini frame's header is 4 octets, the call number and a 16-bit timestamp. Only the call number
// stays readable when sealed; the timestamp is encrypted along with the payload.
Datagram mini_frame(size_t payload) {
  proto::MiniFrame m;
  m.source_call = 300;
  m.timestamp = 0x1234;
  m.payload.assign(payload, 0x55);
  return proto::encode_mini(m);
}

TEST(FrameCipher, SealsAnyFrameSizeAndOpensItBack) {
  // One cipher per side, built from the same challenge and password. They share no object, so a
  // frame opens only because both derive the same key.
  FrameCipher ours("123456789", "secret");
  FrameCipher theirs("123456789", "secret");
  // The sizes lie around the block edges. A full frame with 16 octets of payload has 24 to
  // encrypt; 24 octets of padding bring that to 48, three whole blocks.
  for (size_t payload : {0u, 1u, 3u, 4u, 15u, 16u, 17u, 31u, 160u, 1000u}) {
    for (const Datagram& plain : {full_frame(payload), mini_frame(payload + 2)}) {
      // The top bit of the first octet marks a full frame, whose two call numbers take 4 octets. A
      // mini frame carries just the source call number, in 2.
      const size_t clear = (plain[0] & 0x80) ? 4 : 2;
      const Datagram sealed = ours.seal(plain);
      ASSERT_FALSE(sealed.empty()) << payload;
      // 16..31 octets of padding, whole blocks, the call numbers untouched.
      const size_t body = sealed.size() - clear;
      EXPECT_EQ(body % 16, 0u) << payload;
      EXPECT_GE(body, plain.size() - clear + 16) << payload;
      EXPECT_LE(body, plain.size() - clear + 31) << payload;
      EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + clear, sealed.begin()));
      // Fresh random padding each time: a resend never repeats the ciphertext.
      EXPECT_NE(ours.seal(plain), sealed) << payload;
      // The same frame has been sealed a second time by now, and this side never saw that copy.
      // Opening the first one still works, so no chaining state may be carried from one datagram
      // to the next.
      auto opened = theirs.open(sealed.data(), sealed.size());
      ASSERT_TRUE(opened.has_value()) << payload;
      EXPECT_EQ(*opened, plain) << payload;
    }
  }
}

// The layout of the sheet: key MD5(challenge ‖ secret), CBC with a zero IV
// over padding ‖ rest, the padding length in the low nibble of octet 15.
TEST(FrameCipher, FollowsTheWireLayout) {
  const Datagram plain = full_frame(21);  // rest of 29 octets: 19 of padding
  FrameCipher cipher("42", "pw");
  const Datagram sealed = cipher.seal(plain);
  // 4 readable octets, then 19 of padding and 29 of frame, which make 48.
  ASSERT_EQ(sealed.size(), 4u + 48u);
  proto::Aes128Cbc aes(proto::md5_challenge_key("42", "pw"));
  std::vector<uint8_t> body(sealed.begin() + 4, sealed.end());
  ASSERT_TRUE(aes.decrypt(body.data(), body.size(), body.data()));
  // The nibble holds the padding length less 16, so 19 is stored as 3. The upper half of the octet
  // is not part of the length and is masked off.
  EXPECT_EQ(body[15] & 0x0F, 19 - 16);
  EXPECT_TRUE(std::equal(plain.begin() + 4, plain.end(), body.begin() + 19));
}

TEST(FrameCipher, RefusesMalformedDatagramsWithTheirReason) {
  FrameCipher cipher("1", "s");
  // A 40-octet payload leaves 48 to encrypt and takes the minimum padding of 16, so the datagram
  // is 68 octets long. The cuts below leave it with no block, with one block, and with a body of
  // 63 octets.
  Datagram sealed = cipher.seal(full_frame(40));
  Datagram bad_pad = full_frame(0);  // 8-octet rest: 24 octets of padding
  bad_pad = cipher.seal(bad_pad);
  {
    // Claim 31 octets of padding in a frame that has only 24 + 8: too few left.
    proto::Aes128Cbc aes(proto::md5_challenge_key("1", "s"));
    // The padding length is itself encrypted, so it has to be changed in the decrypted body. 24 is
    // stored as 8; setting the low nibble to 15 claims 31 of the 32 octets and leaves one, where a
    // full frame still needs 8 of header. In CBC each block depends on the one before, so the
    // whole body is encrypted again.
    std::vector<uint8_t> body(bad_pad.begin() + 4, bad_pad.end());
    aes.decrypt(body.data(), body.size(), body.data());
    body[15] |= 0x0F;
    aes.encrypt(body.data(), body.size(), body.data());
    std::copy(body.begin(), body.end(), bad_pad.begin() + 4);
  }
  const struct {
    const char* what;
    Datagram data;
    Error error;
  } cases[] = {
      {"empty", {}, Error::kTooShort},
      {"header only", Datagram(sealed.begin(), sealed.begin() + 4), Error::kTooShort},
      {"one block", Datagram(sealed.begin(), sealed.begin() + 20), Error::kTooShort},
      {"not whole blocks", Datagram(sealed.begin(), sealed.end() - 1), Error::kBadLength},
      {"padding past the frame", bad_pad, Error::kBadPadding},
  };
  for (const auto& c : cases) {
    // Starts as kNone so that a refusal which sets no reason fails the comparison below.
    Error error = Error::kNone;
    EXPECT_FALSE(cipher.open(c.data.data(), c.data.size(), &error).has_value()) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_STRNE(describe(error), "") << c.what;
  }
}

TEST(FrameCipher, OnlyNewAndAuthreqCrossInTheClear) {
  auto iax = [](uint64_t subclass) {
    return proto::encode_full(proto::make_full_frame(300, 0, 1, 0, 0, ft::kIax, subclass));
  };
  EXPECT_TRUE(is_clear_negotiation(iax(sub::kNew)));
  EXPECT_TRUE(is_clear_negotiation(iax(sub::kAuthReq)));
  // AUTHREP already has to be sealed: the challenge that goes into the key has arrived with the
  // AUTHREQ, so from there on both ends can derive it.
  for (uint64_t other : {sub::kAuthRep, sub::kAck, sub::kAccept, sub::kHangup, sub::kPing})
    EXPECT_FALSE(is_clear_negotiation(iax(other))) << other;
  EXPECT_FALSE(is_clear_negotiation(full_frame(10)));
  EXPECT_FALSE(is_clear_negotiation(mini_frame(10)));
}

// What a frame decrypted with the wrong key most likely fails: sequence
// numbers near the channel's and a timestamp near the call's.
TEST(Channel, TellsPlausibleFramesOfTheCallFromNoise) {
  Channel channel(300, 0);
  Datagrams out;
  channel.send_iax(sub::kNew, proto::IeList{}, 1000, out);  // our oseqno now 1
  // The peer's clock starts at 50000 while ours stands at 1000, and its frame 0 has now been
  // taken. The next number expected from it is 1, and a timestamp near either clock has to count
  // as plausible.
  channel.receive(proto::make_full_frame(4000, 300, 50000, 0, 1, ft::kIax, sub::kAuthReq), 1000,
                  out);
  const struct {
    const char* what;
    uint32_t ts;
    uint8_t oseqno, iseqno;
    bool plausible;
  } cases[] = {
      {"next frame", 50100, 1, 1, true},
      {"a repeat", 50000, 0, 1, true},
      {"echo of our clock", 1000, 1, 1, true},
      {"acknowledges frames never sent", 50100, 1, 9, false},
      {"sequence far from the next", 50100, 120, 1, false},
      {"timestamp of another day", 0x9ABCDEF0, 1, 1, false},
  };
  for (const auto& c : cases) {
    // One NEW has been sent, so an iseqno of 1 acknowledges everything there is and 9 cannot be
    // true. A repeat with oseqno 0 must still pass, or a resent frame of the call would be
    // mistaken for noise.
    EXPECT_EQ(channel.plausible(
                  proto::make_full_frame(4000, 300, c.ts, c.oseqno, c.iseqno, ft::kVoice, 4)),
              c.plausible)
        << c.what;
  }
}

// Two calls wired back to back: what one sends the other opens and takes.
class EncryptedPair : public ::testing::Test {
 protected:
  CallRecorder caller_rec, callee_rec;
  std::unique_ptr<Call> caller, callee;
  Millis now = 1000;
  std::vector<Datagram> wire;  // everything that crossed, in order

  // The callee does not exist until a NEW arrives, so that frame is taken off the caller's queue
  // and handed to Call::take; left there, pump would deliver it a second time. The caller's
  // password comes from the dial string, which is why the tests can give its CallSecurity an empty
  // secret.
  void start(const CallSecurity& caller_security, const CallSecurity& callee_security,
             const std::string& dial = "anna:secret@peer/200") {
    OutgoingRequest r = request_to(dial);
    r.security = caller_security;
    caller = Call::place(caller_rec, 300, r, now);
    ASSERT_FALSE(caller_rec.sent.empty());
    const Datagram new_frame = caller_rec.sent.front();
    wire.push_back(new_frame);
    caller_rec.sent.erase(caller_rec.sent.begin());
    callee = Call::take(callee_rec, 500, full(new_frame), CodecChoice{kUlawAlawGsm, 0}, now,
                        callee_security);
    pump();
  }
  void deliver(Call& to, const Datagram& d) { to.on_datagram(d.data(), d.size(), now); }
  // Carries datagrams both ways until neither side has anything to send, 5 ms a round and at most
  // 20 rounds, so an endless exchange cannot hang the test. It never polls the calls; a test that
  // needs a timed resend has to call poll itself.
  void pump() {
    for (int round = 0; round < 20; ++round) {
      Datagrams a, b;
      // Both queues are emptied before anything is delivered. Replies made during this round then
      // wait for the next one and are not added to a list being walked.
      a.swap(caller_rec.sent);
      b.swap(callee_rec.sent);
      if (a.empty() && b.empty()) return;
      for (const Datagram& d : a) {
        wire.push_back(d);
        deliver(*callee, d);
      }
      for (const Datagram& d : b) {
        wire.push_back(d);
        deliver(*caller, d);
      }
      now += 5;
    }
  }
  // Datagrams after the AUTHREQ that are not sealed with the call's key
  // (NEW and AUTHREQ repeats aside).
  int unsealed_after_authreq() const {
    size_t i = 0;
    // The clear-negotiation test comes first, so full() is not asked to decode a sealed datagram;
    // the second test passes over the NEW.
    while (i < wire.size() &&
           !(is_clear_negotiation(wire[i]) && is_iax(full(wire[i]), sub::kAuthReq)))
      ++i;
    if (i == wire.size()) return -1;
    FrameCipher key(ies(full(wire[i])).get_string(proto::ie::kChallenge).value_or(""), "secret");
    int n = 0;
    for (++i; i < wire.size(); ++i) {
      if (is_clear_negotiation(wire[i])) continue;
      auto opened = key.open(wire[i].data(), wire[i].size());
      // Sealing adds at least 16 octets, so a result that is not shorter than the datagram was not
      // really unsealed and counts as well.
      if (!opened || opened->size() >= wire[i].size()) ++n;
    }
    return n;
  }
};

CallSecurity with_secret(int policy, const std::string& secret = "secret") {
  CallSecurity s;
  s.encryption = policy;
  s.secret = secret;
  return s;
}

TEST_F(EncryptedPair, CallIsEncryptedBothWaysAndCarriesEverything) {
  start(with_secret(IAXC_ENCRYPTION_IF_OFFERED, ""), with_secret(IAXC_ENCRYPTION_IF_OFFERED));
  ASSERT_TRUE(caller->encrypted());
  ASSERT_TRUE(callee->encrypted());
  EXPECT_TRUE(callee->ringing_in());
  EXPECT_TRUE(caller->state_flags() & IAXC_CALL_STATE_ENCRYPTED);
  EXPECT_TRUE(callee->state_flags() & IAXC_CALL_STATE_ENCRYPTED);
  callee->answer(now);
  pump();
  ASSERT_TRUE(caller->state_flags() & IAXC_CALL_STATE_COMPLETE);
  const uint8_t voice[160] = {1, 2, 3};
  for (int i = 0; i < 3; ++i) {
    caller->send_voice(IAXC_FORMAT_ULAW, voice, sizeof voice, false, now);
    callee->send_voice(IAXC_FORMAT_ULAW, voice, sizeof voice, false, now);
    now += 20;
    pump();
  }
  EXPECT_EQ(callee_rec.voices.size(), 3u);  // one full frame, two mini frames
  EXPECT_EQ(caller_rec.voices.size(), 3u);
  // These are queued one behind the other without a pump between them, so the callee takes them in
  // order, with the hangup last.
  caller->send_dtmf('5', now);
  caller->quelch(true, now);
  caller->unquelch(now);
  caller->hangup(now);
  pump();
  EXPECT_TRUE(callee->ended());
  EXPECT_TRUE(callee->finished());
  EXPECT_TRUE(caller->finished());
  EXPECT_EQ(unsealed_after_authreq(), 0);
  EXPECT_FALSE(callee_rec.texts_contain("decrypt"));
}

// Sequence numbers are 8 bits wide and come round after 256 frames. The recorded digit has index 5
// and the genuine frame below index 261, exactly 256 later, so both carry the same number and are
// sealed with the same key. The number alone cannot tell them apart.
TEST_F(EncryptedPair, ACapturedFrameReplayedAfterTheSequenceWrapIsRefused) {
  start(with_secret(IAXC_ENCRYPTION_IF_OFFERED, ""), with_secret(IAXC_ENCRYPTION_IF_OFFERED));
  ASSERT_TRUE(callee->encrypted());
  callee->answer(now);
  pump();
  // Digits from the caller, each a sealed full frame; the sixth is recorded.
  Datagram captured;
  auto digit = [&](int n) {
    caller->send_dtmf('0' + n % 10, now);
    // One datagram per digit keeps the count exact; an extra sequenced frame would shift the wrap
    // away from the recorded copy.
    EXPECT_EQ(caller_rec.sent.size(), 1u);
    const Datagram d = caller_rec.sent.back();
    if (n == 5) captured = d;
    now += 20;
    pump();
    return d;
  };
  for (int n = 0; n < 261; ++n) digit(n);  // the callee now expects the copy's number
  // Sent but held back: it is taken off the queue so that the copy reaches the callee first, just
  // when this number is expected.
  const Datagram genuine = [&] {
    caller->send_dtmf('7', now);
    const Datagram d = caller_rec.sent.back();
    caller_rec.sent.clear();
    return d;
  }();
  deliver(*callee, captured);
  EXPECT_TRUE(callee_rec.sent.empty()) << "the replay was taken (and acknowledged)";
  // The refused copy must not have moved the expected number on, or this frame would look like an
  // old one.
  deliver(*callee, genuine);
  ASSERT_EQ(callee_rec.sent.size(), 1u) << "the genuine frame gets its ACK";
  pump();
  // And the call goes on in order: nothing is asked for again.
  digit(262);
  EXPECT_FALSE(callee->ended());
  EXPECT_FALSE(callee_rec.texts_contain("decrypt"));
}

TEST_F(EncryptedPair, DifferentPasswordsEndTheCallCleanly) {
  start(with_secret(IAXC_ENCRYPTION_IF_OFFERED, ""),
        with_secret(IAXC_ENCRYPTION_IF_OFFERED, "other"));
  // The caller seals with "secret" and the callee opens with "other", so the AUTHREP cannot be
  // read. One unreadable datagram need not end the call, so the resend timer is driven, 1.5
  // seconds a step, until the callee gives up or ten steps have passed.
  for (int i = 0; i < 10 && !callee->ended(); ++i) {
    now += 1500;
    caller->poll(now);  // the AUTHREP goes again
    pump();
  }
  EXPECT_TRUE(callee->ended());
  EXPECT_TRUE(callee_rec.texts_contain("cannot be decrypted"));
  EXPECT_FALSE(callee_rec.voices.size());
}

TEST_F(EncryptedPair, RequiredCalleeRefusesAPlainCaller) {
  // With the policy off the caller offers no encryption although it has a password. Both ends must
  // end the call, and each tells its user in its own words.
  start(with_secret(IAXC_ENCRYPTION_OFF, ""), with_secret(IAXC_ENCRYPTION_REQUIRED));
  EXPECT_TRUE(callee->ended());
  EXPECT_TRUE(caller->ended());
  EXPECT_TRUE(callee_rec.texts_contain("requires encryption"));
  EXPECT_TRUE(caller_rec.texts_contain("Encryption required"));
}

TEST_F(EncryptedPair, CalleeWithoutSecretAnswersInTheClearUnlessRequired) {
  // Without a secret the callee has nothing to derive a key from, so the caller's offer is left
  // unused and the call still rings.
  start(with_secret(IAXC_ENCRYPTION_IF_OFFERED, ""), with_secret(IAXC_ENCRYPTION_IF_OFFERED, ""));
  EXPECT_FALSE(caller->encrypted());
  EXPECT_TRUE(callee->ringing_in());
}

// The caller against a scripted server.
class SecureCallTest : public CallTest {
 protected:
  // Places the call under test as number 300 and tells the scripted server to address its frames
  // to that number.
  void place_with(int policy, bool no_plaintext = false,
                  const std::string& dial = "bob:pw@pbx/2001") {
    OutgoingRequest r = request_to(dial);
    r.security.encryption = policy;
    r.security.no_plaintext = no_plaintext;
    call = Call::place(rec, 300, r, now);
    far.set_our_call(300);
  }
  void authreq(uint16_t methods, bool encryption) {
    proto::IeList a;
    a.add_u16(proto::ie::kAuthMethods, methods);
    a.add_string(proto::ie::kChallenge, "777");
    // Leaving this element out is how the script plays a server that challenges without offering
    // encryption.
    if (encryption) a.add_u16(proto::ie::kEncryption, proto::encryption_method::kAes128);
    deliver(far.iax(sub::kAuthReq, a));
  }
  bool sent_ie(uint8_t id) {
    for (const proto::FullFrame& f : sent()) {
      // Only IAX frames are searched, since the payload of other types, such as voice, is not a
      // list of elements.
      if (f.type == ft::kIax && ies(f).has(id)) return true;
    }
    return false;
  }
};

TEST_F(SecureCallTest, NewOffersAes128OnlyWithAPasswordAndPolicy) {
  const struct {
    int policy;
    const char* dial;
    bool offered;
  } cases[] = {
      {IAXC_ENCRYPTION_IF_OFFERED, "bob:pw@pbx/1", true},
      {IAXC_ENCRYPTION_REQUIRED, "bob:pw@pbx/1", true},
      {IAXC_ENCRYPTION_OFF, "bob:pw@pbx/1", false},
      {IAXC_ENCRYPTION_IF_OFFERED, "bob@pbx/1", false},
  };
  for (const auto& c : cases) {
    rec.sent.clear();
    place_with(c.policy, false, c.dial);
    auto frames = sent();
    ASSERT_FALSE(frames.empty());
    // A missing element reads as 0, so one comparison covers both the offer and its absence. The
    // last case has a policy that allows encryption but no password to make a key from.
    EXPECT_EQ(ies(frames[0]).get_u16(proto::ie::kEncryption).value_or(0),
              c.offered ? proto::encryption_method::kAes128 : 0)
        << c.dial << " " << c.policy;
  }
}

TEST_F(SecureCallTest, RequiredRefusesEveryWayToAPlainCall) {
  const struct {
    const char* what;
    std::function<void()> server;
  } cases[] = {
      {"challenge without encryption", [this] { authreq(proto::auth_method::kMd5, false); }},
      {"accept without challenge", [this] { accept(); }},
      {"answer without accept", [this] { control(proto::control_subclass::kAnswer); }},
  };
  for (const auto& c : cases) {
    rec = CallRecorder{};
    // A new script starts its sequence numbers afresh, to match the new call placed for each case.
    far = Far{4000};
    place_with(IAXC_ENCRYPTION_REQUIRED);
    sent();
    c.server();
    EXPECT_TRUE(call->ended()) << c.what;
    EXPECT_TRUE(rec.texts_contain("requires encryption")) << c.what;
    const uint8_t voice[160] = {};
    // Sending voice after the refusal must put no audio on the wire, neither as a mini frame nor
    // as a full voice frame. 33 octets is one GSM frame.
    call->send_voice(IAXC_FORMAT_GSM, voice, 33, false, now);
    for (const Datagram& d : rec.sent) {
      EXPECT_NE(proto::classify(d), proto::DatagramKind::kMini) << c.what;
      if (auto f = proto::decode_full(d)) {
        EXPECT_NE(f->type, ft::kVoice) << c.what;
      }
    }
  }
  rec = CallRecorder{};
  place_with(IAXC_ENCRYPTION_REQUIRED, false, "bob@pbx/1");
  EXPECT_TRUE(call->ended());
  EXPECT_TRUE(rec.sent.empty()) << "no NEW without a key";
  EXPECT_TRUE(rec.texts_contain("requires encryption"));
}

TEST_F(SecureCallTest, ServerThatInsistsOnEncryptionIsNamedInTheRejection) {
  place_with(IAXC_ENCRYPTION_OFF);
  sent();
  // The server offers encryption and the call declines it. The rejection that follows does not
  // mention encryption, so the explanation can only come from what the call remembers of this
  // challenge.
  authreq(proto::auth_method::kMd5, true);
  EXPECT_FALSE(call->encrypted());
  proto::IeList no;
  no.add_string(proto::ie::kCause, "No authority found");
  no.add_u8(proto::ie::kCauseCode, 50);
  deliver(far.iax(sub::kReject, no));
  EXPECT_TRUE(call->ended());
  EXPECT_TRUE(rec.texts_contain("the server requires encryption"));
}

TEST_F(SecureCallTest, ARejectionAboutEncryptionIsExplainedByWhatTheCallDid) {
  const struct {
    int policy;
    const char* dial;
    const char* says;
  } cases[] = {
      {IAXC_ENCRYPTION_REQUIRED, "bob:pw@pbx/2001",
       "does not accept the encryption this account requires"},
      {IAXC_ENCRYPTION_IF_OFFERED, "bob:pw@pbx/2001",
       "does not accept the encryption this call asked for"},
      {IAXC_ENCRYPTION_OFF, "bob:pw@pbx/2001", "requires encryption, which is turned off"},
      {IAXC_ENCRYPTION_IF_OFFERED, "bob@pbx/2001", "without the account's password"},
  };
  // The server's words are the same in each case; only the policy and the presence of a password
  // choose the explanation. An account that requires encryption and one that merely offers it get
  // different texts.
  for (const auto& c : cases) {
    rec = CallRecorder{};
    far = Far{4000};
    place_with(c.policy, false, c.dial);
    sent();
    proto::IeList no;
    no.add_string(proto::ie::kCause, "Encryption not supported");
    no.add_u8(proto::ie::kCauseCode, 21);
    deliver(far.iax(sub::kReject, no));
    EXPECT_TRUE(call->ended()) << c.dial;
    EXPECT_TRUE(rec.texts_contain(c.says)) << c.policy << " " << c.dial;
    EXPECT_TRUE(rec.texts_contain("(Encryption not supported)")) << "the server's own words";
    EXPECT_FALSE(rec.texts_contain("does not use")) << c.policy;
  }
}

TEST_F(SecureCallTest, PlaintextServerGetsThePasswordOnlyWhenAllowed) {
  const struct {
    int policy;
    bool no_plaintext;
    bool password_sent;
  } cases[] = {
      {IAXC_ENCRYPTION_IF_OFFERED, false, true},
      {IAXC_ENCRYPTION_OFF, true, false},
      {IAXC_ENCRYPTION_IF_OFFERED, true, false},
  };
  // The encryption policy does not decide here: IF_OFFERED appears with both outcomes, and
  // no_plaintext alone makes the difference. When it is set, the call ends and the password stays
  // unsent.
  for (const auto& c : cases) {
    rec = CallRecorder{};
    far = Far{4000};
    place_with(c.policy, c.no_plaintext);
    sent();
    authreq(proto::auth_method::kPlaintext, false);
    EXPECT_EQ(sent_ie(proto::ie::kPassword), c.password_sent) << c.policy << c.no_plaintext;
    EXPECT_EQ(call->ended(), !c.password_sent);
    EXPECT_TRUE(rec.texts_contain(c.password_sent ? "sent unprotected" : "in the clear"));
  }
}

}  // namespace
}  // namespace kalvane::session::testing
