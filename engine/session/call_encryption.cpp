// A call's encryption: agreeing the key (ENCRYPTION in NEW and AUTHREQ, the
// key from the challenge and the secret), challenging callers who ask for
// it, opening received datagrams, and refusing what an account that
// requires encryption must not do in the clear.
#include <algorithm>
#include <cctype>

#include "protocol/md5.h"
#include "session/call.h"
#include "session/causes.h"

namespace kalvane::session {

namespace sub = proto::iax_subclass;
namespace ft = proto::frame_type;
using proto::IeList;

namespace {
constexpr int kUndecryptableLimit = 3;  // with nothing decrypted: the keys differ

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Guards against a wrong key: decryption can yield bytes that still look like a frame, so the type
// must lie in the known range. Control frames (kIax) must also have elements that parse; the
// payload of other types is not looked at.
bool decodes(const std::vector<uint8_t>& d) {
  auto f = proto::decode_full(d);
  if (!f || f->type < ft::kDtmfEnd || f->type > ft::kDtmfBegin) return false;
  return f->type != ft::kIax || proto::decode_ies(f->payload).has_value();
}

// A NEW or AUTHREQ repeated in the clear, as its sender first sent it.
bool clear_negotiation(const uint8_t* data, size_t size) {
  return is_clear_negotiation(data, size) && decodes(std::vector<uint8_t>(data, data + size));
}

// Empty when the random source fails, which challenge() takes as a reason to refuse the call. The
// result has one to nine digits without padding: bytes 3B 9A CA 05 make 1000000005, which gives
// "5".
std::string new_challenge() {
  uint8_t r[4] = {};
  if (!proto::random_bytes(r, sizeof r)) return {};
  const uint32_t v = (uint32_t{r[0]} << 24) | (uint32_t{r[1]} << 16) | (uint32_t{r[2]} << 8) | r[3];
  return std::to_string(v % 1000000000u);
}
}  // namespace

// Takes up the server's offer of encryption from its AUTHREQ. Each early return leaves cipher_
// unset, which refuses_unencrypted() and on_reject() later read as a call in the clear. A repeated
// AUTHREQ changes nothing, because the key is already set.
void Call::begin_encryption(const IeList& authreq) {
  if (!outgoing_ || accepted() || cipher_ || ended()) return;
  if (!(authreq.get_u16(proto::ie::kEncryption).value_or(0) & proto::encryption_method::kAes128))
    return;
  if (!offered_encryption_) {
    server_insists_ = true;  // offered though we did not ask: it may refuse us
    return;
  }
  if (!(authreq.get_u16(proto::ie::kAuthMethods).value_or(0) & proto::auth_method::kMd5)) return;
  // The key comes from this challenge and the password, so the server reaches the same one without
  // it ever being sent.
  cipher_ = std::make_unique<FrameCipher>(authreq.get_string(proto::ie::kChallenge).value_or(""),
                                          request_.target.password);
  channel_.guard_replays();
  listener_.state_changed();
}

// True means the call has just been ended here, so the caller must not go on with it.
bool Call::refuses_unencrypted(Millis now) {
  if (!security_.required() || cipher_) return false;
  finish(cause::kCallRejected,
         "Call to " + peer_name() +
             " refused: the server does not encrypt it, and this account requires encryption",
         now, true);
  return true;
}

void Call::on_reject(const proto::FullFrame& f, const IeList& ies, Millis now) {
  // A refusal of the call token alone is no refusal of the call. It counts as that only while
  // nothing has been authenticated or accepted, and only once per attempt.
  if (outgoing_ && tokens_.refused_token(f, ies, auth_answers_ == 0 && !accepted())) {
    // The repeated NEW has to open a fresh sequence: restart() zeroes the sequence numbers, drops
    // pending frames and forgets the peer's call number.
    channel_.restart();
    send_new(now);
    return;
  }
  settled_ = true;
  const std::string why = describe_cause(ies, "no reason given");
  const bool about_encryption = lower(why).find("encrypt") != std::string::npos;
  // Once a cipher exists the two sides had agreed on encryption, so the refusal is reported with
  // the peer's reason alone.
  if (outgoing_ && !accepted() && !cipher_ && (server_insists_ || about_encryption)) {
    end_now("Call to " + peer_name() + " rejected: " + encryption_refusal() + " (" + why + ")");
    return;
  }
  end_now("Call to " + peer_name() + " rejected: " + why);
}

std::string Call::encryption_refusal() const {
  // What this call did about encryption decides what the refusal means.
  if (offered_encryption_) {
    return security_.required() ? "the server does not accept the encryption this account requires"
                                : "the server does not accept the encryption this call asked for";
  }
  if (security_.encryption == encryption_policy::kOff) {
    return "the server requires encryption, which is turned off for this account";
  }
  return "the server requires encryption, and a call without the account's password cannot "
         "be encrypted";
}

void Call::challenge(const IeList& new_ies, Millis now) {
  challenge_ = new_challenge();
  if (challenge_.empty()) {
    send_reject("Cannot challenge the call", cause::kCallRejected, now);
    phase_ = Phase::kEnded;
    listener_.text(text_type::kError, "Incoming call from " + peer_name() +
                                          " refused: no random numbers for its challenge");
    return;
  }
  IeList req;
  req.add_u16(proto::ie::kAuthMethods, proto::auth_method::kMd5);
  req.add_string(proto::ie::kChallenge, challenge_);
  req.add_u16(proto::ie::kEncryption, proto::encryption_method::kAes128);
  if (auto user = new_ies.get_string(proto::ie::kUsername)) {
    req.add_string(proto::ie::kUsername, *user);
  }
  send_iax(sub::kAuthReq, req, now);  // in the clear; everything after it is not
  // Set only after the AUTHREQ has gone out, since the caller needs the challenge in it to derive
  // this same key.
  cipher_ = std::make_unique<FrameCipher>(challenge_, security_.secret);
  channel_.guard_replays();
  setup_ = Setup::kChallenged;
}

void Call::on_authrep(const IeList& ies, Millis now) {
  if (outgoing_ || !authenticating()) return;
  setup_ = Setup::kOffered;  // answered: accepted next, or refused
  // Lowered so that the letter case of the caller's hex digits does not matter. A missing result
  // becomes an empty string and is refused like a wrong one.
  const std::string answer = lower(ies.get_string(proto::ie::kMd5Result).value_or(""));
  if (answer != proto::md5_challenge_response(challenge_, security_.secret)) {
    send_reject("Authentication failed", cause::kCallRejected, now);
    end_now("Incoming call from " + peer_name() +
            " refused: it did not prove that it knows the account's password");
    return;
  }
  accept_incoming(now);
  if (!ended()) listener_.state_changed();
}

// Fills `plain` and returns true, or counts the datagram as undecryptable and returns false. Even
// with a cipher, a repeated NEW or AUTHREQ passes as it is, because its sender built it before
// there was a key.
bool Call::open(const uint8_t* data, size_t size, Datagram& plain, Millis now) {
  if (!cipher_ || clear_negotiation(data, size)) {
    plain.assign(data, data + size);
    return true;
  }
  FrameCipher::OpenError error = FrameCipher::OpenError::kNone;
  auto opened = cipher_->open(data, size, &error);
  if (!opened) {
    undecryptable(describe(error), now);
    return false;
  }
  // The top bit of the first byte marks a full frame. decodes() has to come first: it proves that
  // decode_full() gives a value, which the dereference after it relies on.
  if ((data[0] & 0x80) && !(decodes(*opened) && channel_.plausible(*proto::decode_full(*opened)))) {
    undecryptable("it decrypts to no frame of this call: the keys differ", now);
    return false;
  }
  // From here on, bad frames are dropped but no longer end the call: one success shows that the
  // keys match.
  decrypted_any_ = true;
  plain = std::move(*opened);
  return true;
}

void Call::on_datagram(const uint8_t* data, size_t size, Millis now) {
  Datagram plain;
  if (!open(data, size, plain, now)) return;
  if (proto::classify(plain) == proto::DatagramKind::kFull) {
    if (auto f = proto::decode_full(plain)) on_frame(*f, now);
  } else if (auto m = proto::decode_mini(plain)) {
    on_mini(*m, now);
  }
}

// The count is not reset by a good frame. With three bad datagrams and no good one, the first
// brings the notice and the third ends the call; the second is dropped silently.
void Call::undecryptable(const std::string& why, Millis now) {
  ++undecryptable_;
  if (undecryptable_ == 1) {
    listener_.text(
        text_type::kNotice,
        "Call with " + peer_name() + ": dropped a frame that cannot be decrypted (" + why + ")");
  }
  if (!decrypted_any_ && undecryptable_ >= kUndecryptableLimit && !ended()) {
    finish(cause::kCallRejected,
           "Call with " + peer_name() +
               " ended: its frames cannot be decrypted; the two sides do not share the password",
           now, true);
  }
}

}  // namespace kalvane::session
