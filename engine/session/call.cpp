/*
 * Runs one call's signalling as a state machine driven by received frames, user actions and
 * poll(). Full frames pass the channel's sequencing before on_iax() or on_control() acts on them;
 * CALLTOKEN is handled ahead of it. What the channel wants sent is collected in a list that
 * flush() transmits, sealed once a cipher exists. agree() starts the timers and opens the mid-call
 * requests, while end_now() closes the call for the user. The object outlives that end until its
 * last frames are acknowledged or settled_ is set.
 */
#include "session/call.h"

#include <algorithm>

#include "protocol/text.h"
#include "session/authentication.h"
#include "session/causes.h"
#include "session/formats.h"

namespace kalvane::session {

namespace sub = proto::iax_subclass;
namespace ctl = proto::control_subclass;
namespace ft = proto::frame_type;
using proto::FullFrame;
using proto::IeList;

namespace {
constexpr RetryPolicy kCallRetry{1000, 500, 4000, 5};
constexpr Millis kFirstPing = 100;      // an early round trip for the first report
constexpr Millis kPingInterval = 5000;  // keeps the far end's report in NETSTAT fresh

// An element that is present but empty counts as absent. Received text goes through printable();
// the fallback is returned as it stands.
std::string text_or(const IeList& ies, uint8_t id, const std::string& fallback) {
  auto s = ies.get_string(id);
  return s && !s->empty() ? printable(*s) : fallback;
}

bool is_dtmf_digit(char d) {
  return (d >= '0' && d <= '9') || d == '*' || d == '#' || (d >= 'A' && d <= 'D');
}
}  // namespace

Call::Call(CallListener& listener, uint16_t call_number, Millis now)
    : listener_(listener), channel_(call_number, now, kCallRetry) {}

// The returned call may already have ended: if encryption is required and the target has no
// password, no NEW is sent and the listener hears ended() before the caller holds the pointer.
std::unique_ptr<Call> Call::place(CallListener& listener, uint16_t call_number,
                                  const OutgoingRequest& request, Millis now) {
  // The constructor is private, which rules out make_unique.
  std::unique_ptr<Call> call(new Call(listener, call_number, now));
  call->outgoing_ = true;
  call->request_ = request;
  call->remote_ = remote_of_dial_string(request.dial);
  call->remote_name_ = shown_dial_string(request.dial);
  call->local_ = request.caller_name;
  call->local_context_ = "default";
  call->security_ = request.security;
  if (call->security_.required() && request.target.password.empty()) {
    listener.text(text_type::kError,
                  "Call to " + call->peer_name() +
                      " not placed: this account requires encryption, and the key of an "
                      "encrypted call needs the account's password");
    // The error text has given the reason, so no second message is passed.
    call->end_now("");
    return call;
  }
  call->send_new(now);
  return call;
}

// Common start of take() and refuse(): it fills in the names and lets the channel see the NEW, so
// that the peer's call number is known before a reply is built. Whether the call is accepted is
// left to them.
std::unique_ptr<Call> Call::incoming(CallListener& listener, uint16_t call_number,
                                     const FullFrame& new_frame, Millis now) {
  std::unique_ptr<Call> call(new Call(listener, call_number, now));
  call->phase_ = Phase::kRinging;
  // A NEW whose elements do not parse is handled as one without any: both numbers and the name
  // read "unknown" and the context is empty.
  const IeList ies = proto::decode_ies(new_frame.payload).value_or(IeList{});
  call->remote_ = text_or(ies, proto::ie::kCallingNumber, "unknown");
  call->remote_name_ = text_or(ies, proto::ie::kCallingName, "unknown");
  call->local_ = text_or(ies, proto::ie::kCalledNumber, "unknown");
  call->local_context_ = printable(ies.get_string(proto::ie::kCalledContext).value_or(""));
  Datagrams out;
  call->channel_.receive(new_frame, now, out);  // learns the caller's number, ACKs
  call->flush(out);
  return call;
}

// Sends the frame and leaves the phase alone; each caller ends the call itself afterwards. The
// cause code travels in a single byte.
void Call::send_reject(const std::string& cause, int cause_code, Millis now) {
  IeList reject;
  reject.add_string(proto::ie::kCause, cause);
  reject.add_u8(proto::ie::kCauseCode, static_cast<uint8_t>(cause_code));
  send_iax(sub::kReject, reject, now);
}

std::unique_ptr<Call> Call::refuse(CallListener& listener, uint16_t call_number,
                                   const FullFrame& new_frame, const std::string& cause,
                                   int cause_code, Millis now) {
  std::unique_ptr<Call> call = incoming(listener, call_number, new_frame, now);
  call->send_reject(cause, cause_code, now);
  // Set directly and not through end_now(), so the listener gets no ended() here; finished() turns
  // true once the channel has everything acknowledged.
  call->phase_ = Phase::kEnded;
  return call;
}

std::unique_ptr<Call> Call::take(CallListener& listener, uint16_t call_number,
                                 const FullFrame& new_frame, const CodecChoice& codecs, Millis now,
                                 const CallSecurity& security) {
  std::unique_ptr<Call> call = incoming(listener, call_number, new_frame, now);
  const IeList ies = proto::decode_ies(new_frame.payload).value_or(IeList{});
  call->security_ = security;
  call->codecs_ = codecs;
  call->their_capability_ = formats_in(ies, proto::ie::kCapability2, proto::ie::kCapability);
  call->their_format_ = formats_in(ies, proto::ie::kFormat2, proto::ie::kFormat);
  const bool asks =
      ies.get_u16(proto::ie::kEncryption).value_or(0) & proto::encryption_method::kAes128;
  // A required policy matters only when no challenge is possible. Under kIfOffered with an empty
  // secret, a NEW that asks for encryption therefore falls through to the last branch and is
  // accepted in the clear.
  if (asks && security.encryption != encryption_policy::kOff && !security.secret.empty()) {
    call->challenge(ies, now);
  } else if (security.required()) {
    call->send_reject("Encryption required", cause::kCallRejected, now);
    call->phase_ = Phase::kEnded;
    listener.text(text_type::kNotice,
                  "Incoming call from " + call->peer_name() +
                      (asks ? " refused: it asks for encryption, but this account has no "
                              "password to key it with"
                            : " refused: it is not encrypted, and this account requires "
                              "encryption"));
  } else {
    call->accept_incoming(now);
  }
  return call;
}

void Call::accept_incoming(Millis now) {
  // A caller that states no capability is held to the format it named: capability 0 with format 8
  // negotiates from 8 alone.
  const int theirs = their_capability_ ? their_capability_ : their_format_;
  const int format = choose_format(codecs_.allowed, codecs_.preferred, theirs, their_format_);
  if (format == 0) {
    send_reject("Unable to negotiate codec", cause::kBearerNotAvailable, now);
    phase_ = Phase::kEnded;
    listener_.text(text_type::kNotice,
                   "Incoming call from " + peer_name() + " refused: no common codec");
    return;
  }
  IeList accept;
  add_formats(accept, proto::ie::kFormat2, proto::ie::kFormat, format);
  // ACCEPT leaves ahead of RINGING. The set-up is then kAccepted while the phase stays kRinging
  // until answer().
  send_iax(sub::kAccept, accept, now);
  agree(format, now);
  send_control(ctl::kRinging, now);
}

// Used in messages: an outgoing call reads like "100 at host", or just the host when remote_ is
// empty, and an incoming one like "Name <100>".
std::string Call::peer_name() const {
  if (outgoing_)
    return remote_.empty() ? request_.target.host : remote_ + " at " + request_.target.host;
  return remote_name_ + " <" + remote_ + ">";
}

// Empties the list as well as sending it. Frames that is_clear_negotiation() picks out stay plain
// even with a cipher, and when seal() returns nothing the frame is not transmitted at all.
void Call::flush(Datagrams& out) {
  for (const Datagram& d : out) {
    if (!cipher_ || is_clear_negotiation(d)) {
      listener_.transmit(d);
    } else if (Datagram sealed = cipher_->seal(d); !sealed.empty()) {
      listener_.transmit(sealed);  // never the plain frame in its place
    }
  }
  out.clear();
}

// NEW and AUTHREP pass kAnswer, because an acknowledgement alone does not move the set-up on;
// poll() reports a server that stops there.
void Call::send_iax(uint64_t subclass, const IeList& ies, Millis now, Channel::Expect expect) {
  Datagrams out;
  channel_.send_iax(subclass, ies, now, out, expect);
  flush(out);
}

void Call::send_control(uint64_t subclass, Millis now) {
  Datagrams out;
  channel_.send(ft::kControl, subclass, {}, now, out);
  flush(out);
}

// Runs for the first NEW and again after a CALLTOKEN. Everything is rebuilt from request_, so the
// repeat makes the same request with the token held by then.
void Call::send_new(Millis now) {
  const OutgoingRequest& r = request_;
  IeList ies;
  ies.add_u16(proto::ie::kVersion, proto::kProtocolVersion);
  ies.add_string(proto::ie::kCalledNumber, r.target.number);
  if (!r.target.context.empty()) ies.add_string(proto::ie::kCalledContext, r.target.context);
  if (!r.caller_number.empty()) ies.add_string(proto::ie::kCallingNumber, r.caller_number);
  if (!r.caller_name.empty()) ies.add_string(proto::ie::kCallingName, r.caller_name);
  ies.add_u8(proto::ie::kCallingPres, 0);
  ies.add_u8(proto::ie::kCallingTon, 0);
  ies.add_u16(proto::ie::kCallingTns, 0);
  if (!r.target.user.empty()) ies.add_string(proto::ie::kUsername, r.target.user);
  // Calls without a secret have no key and are never encrypted.
  offered_encryption_ =
      r.security.encryption != encryption_policy::kOff && !r.target.password.empty();
  if (offered_encryption_) ies.add_u16(proto::ie::kEncryption, proto::encryption_method::kAes128);
  // 0 means no format is named; the element is then left out and the server has the capability to
  // choose from.
  if (r.preferred) {
    add_formats(ies, proto::ie::kFormat2, proto::ie::kFormat, r.preferred);
  }
  const std::string prefs = codec_prefs(r.preferred, r.capability);
  if (!prefs.empty()) ies.add_string(proto::ie::kCodecPrefs, prefs);
  add_formats(ies, proto::ie::kCapability2, proto::ie::kCapability, r.capability);
  // Included in the first NEW too: in IAX2 the presence of this element tells the server that the
  // caller can handle call tokens.
  ies.add_string(proto::ie::kCallToken, tokens_.token());
  send_iax(sub::kNew, ies, now, Channel::Expect::kAnswer);
}

void Call::on_frame(const FullFrame& f, Millis now) {
  // Once settled, late frames are dropped without an acknowledgement.
  if (settled_) return;
  // Only IAX frames carry information elements. Other types decode an empty payload, so that voice
  // or text bytes are not taken for malformed elements.
  auto ies = proto::decode_ies(f.type == ft::kIax ? f.payload : std::vector<uint8_t>{});
  if (!ies) {
    on_malformed(f, now);
    return;
  }
  if (f.type == ft::kIax && f.subclass == sub::kCallToken) {
    // Sent before the server keeps any state: not acknowledged; NEW goes
    // again with the token, from the start of the sequence.
    if (!outgoing_ || accepted() || ended() || !tokens_.on_call_token(*ies)) return;
    channel_.restart();
    send_new(now);
    return;
  }
  // A peer number of 0 means none is learned yet, so an INVAL is dropped then, as is one from call
  // 9 when the peer is 7.
  if (f.type == ft::kIax && f.subclass == sub::kInval &&
      (peer_call_number() == 0 || f.source_call != peer_call_number())) {
    return;  // unsequenced and unacknowledged: only the known peer may end the call so
  }
  // The key is agreed before the AUTHREQ is acknowledged: that ACK already
  // goes encrypted.
  if (f.type == ft::kIax && f.subclass == sub::kAuthReq) begin_encryption(*ies);
  Datagrams out;
  const Channel::Verdict verdict = channel_.receive(f, now, out);
  // Flushed before the verdict is looked at, since a frame that is not to be processed, such as a
  // repeat, may still need its ACK.
  flush(out);
  if (f.type == ft::kIax && f.subclass == sub::kInval) {
    if (!ended()) end_now("Call with " + peer_name() + " ended: the peer does not know it");
    // A peer that does not know the call will acknowledge nothing more, so finished() must not
    // wait for it.
    settled_ = true;
    return;
  }
  if (verdict != Channel::Verdict::kProcess) return;
  if (ended()) {
    // Only the end of the exchange matters now.
    if (f.type == ft::kIax && (f.subclass == sub::kHangup || f.subclass == sub::kReject)) {
      // The peer has dropped the call too, which makes the ACK of our own last frame unnecessary.
      settled_ = true;
    }
    return;
  }
  switch (f.type) {
    case ft::kIax:
      on_iax(f, *ies, now);
      break;
    case ft::kControl:
      on_control(f.subclass, now);
      break;
    case ft::kVoice:
      // The subclass must name exactly one audio format. Format and timestamp are remembered
      // because mini frames carry no format and only the low 16 bits of the time.
      if (is_single_wire_audio_format(f.subclass)) {
        rx_format_ = from_wire(f.subclass);
        rx_timestamp_ = f.timestamp;
        on_voice(rx_format_, f.timestamp, f.payload);
      }
      break;
    case ft::kCng:
      // The time is noted even before a format is agreed; only the listener has to wait for that.
      rx_timestamp_ = f.timestamp;
      if (accepted()) listener_.comfort_noise(f.timestamp, static_cast<int>(f.subclass & 0x7F));
      break;
    case ft::kText: {
      // A person's message: its lines stay; it ends at the first NUL.
      std::string message(f.payload.begin(), f.payload.end());
      // The cut at the NUL comes first, as clean_text() would turn the NUL into U+FFFD and keep
      // what follows. Without a NUL, find() gives npos and the whole message stays.
      message = proto::clean_text(message.substr(0, message.find('\0')), proto::TextKind::kMessage,
                                  proto::kMaxTextBytes);
      if (!message.empty()) listener_.text(text_type::kIax, message);
      break;
    }
    default:
      break;  // DTMF, images, HTML, video, modem: acknowledged, not used
  }
}

// The bad frame still goes to the channel, which tells whether it is new. Its contents are not
// acted on and the call goes on; the user is told once.
void Call::on_malformed(const FullFrame& f, Millis now) {
  Datagrams out;
  const bool fresh = channel_.receive_malformed(f, now, out);
  flush(out);
  if (!fresh || told_malformed_) return;
  told_malformed_ = true;
  listener_.text(text_type::kNotice, "Ignored a malformed IAX frame (subclass " +
                                         std::to_string(f.subclass) + ") from " + peer_name() +
                                         ": its information elements do not parse");
}

void Call::on_iax(const FullFrame& f, const IeList& ies, Millis now) {
  switch (f.subclass) {
    case sub::kAuthReq:
      on_authreq(ies, now);
      break;
    case sub::kAccept:
      on_accept(ies, now);
      break;
    case sub::kHangup:
      // No HANGUP goes back. Setting this before end_now() means finished() already holds when the
      // listener hears ended().
      settled_ = true;
      end_now("Call with " + peer_name() + " ended: " + describe_cause(ies, "hung up"));
      break;
    case sub::kReject:
      on_reject(f, ies, now);
      break;
    case sub::kAuthRep:
      on_authrep(ies, now);
      break;
    case sub::kPing: {
      take_remote_report(ies);  // the far end's PING carries its own report
      IeList pong = receive_report();
      Datagrams out;
      // The PING's own timestamp is echoed, as its sender works out the round trip from it, just
      // as measure() does here with a PONG.
      channel_.send(ft::kIax, sub::kPong, proto::encode_ies(pong), now, out, f.timestamp);
      flush(out);
      break;
    }
    case sub::kLagRq: {
      Datagrams out;
      channel_.send(ft::kIax, sub::kLagRp, {}, now, out, f.timestamp);
      flush(out);
      break;
    }
    case sub::kPong:
    case sub::kLagRp:
      measure(f.timestamp, now);
      if (f.subclass == sub::kPong) take_remote_report(ies);
      break;
    case sub::kQuelch:
    case sub::kUnquelch: {
      // The window shows a call held by the far end; a repeat changes nothing.
      const bool held = f.subclass == sub::kQuelch;
      if (held == peer_quelched_) break;
      peer_quelched_ = held;
      listener_.state_changed();
      break;
    }
    case sub::kTxReq:
      // A request to move the call to another path is declined, and the call goes on with its
      // present peer.
      send_iax(sub::kTxRej, IeList{}, now);
      break;
    case sub::kTransfer: {
      // Only the calling side may be sent elsewhere: it redials the new
      // number and ends this leg.
      const std::string number = text_or(ies, proto::ie::kCalledNumber, "");
      if (number.empty()) break;
      if (!outgoing_) {
        listener_.text(text_type::kNotice, "The caller asked to transfer this call to " + number +
                                               "; the call stays as it is");
        break;
      }
      // The listener gets the new number while this leg still exists; finish() then hangs up and
      // reports the end.
      listener_.redirect(number, text_or(ies, proto::ie::kCalledContext, ""));
      finish(cause::kNormalClearing, "Call transferred to " + number, now, true);
      break;
    }
    case sub::kNew:
    case sub::kRegReq:
    case sub::kRegAuth:
    case sub::kRegAck:
    case sub::kRegRej:
    case sub::kRegRel:
    case sub::kTxCnt:
    case sub::kTxAcc:
    case sub::kTxReady:
    case sub::kTxRel:
    case sub::kTxRej:
    case sub::kMwi:
    case sub::kUnsupport:
    case sub::kPoke:
      break;  // out of place on an established call, or nothing to do
    // Known subclasses are listed above to keep them from this reply. UNSUPPORT is among them,
    // since answering it in kind could set two peers bouncing it back and forth.
    default: {
      IeList unsupported;
      unsupported.add_u8(proto::ie::kIaxUnknown, static_cast<uint8_t>(f.subclass));
      send_iax(sub::kUnsupport, unsupported, now);
      break;
    }
  }
}

void Call::on_control(uint64_t subclass, Millis now) {
  switch (subclass) {
    case ctl::kRinging:
      if (outgoing_ && phase_ == Phase::kCalling) {
        phase_ = Phase::kRinging;
        listener_.state_changed();
      }
      break;
    case ctl::kAnswer:
      // An ANSWER without an ACCEPT bypasses the encryption check in on_accept(), so it is made
      // here; when it refuses, the call is not marked answered.
      if (outgoing_ && !answered() && !accepted() && refuses_unencrypted(now)) break;
      if (outgoing_ && !answered()) {
        phase_ = Phase::kAnswered;
        // No ACCEPT named a format, so our own choice stands in. It is agreed before
        // state_changed(), so the listener finds a format in place.
        if (!accepted()) agree(own_format(request_.preferred, request_.capability), now);
        listener_.state_changed();
      }
      break;
    case ctl::kBusy:
      // Busy, congestion and a control hangup only describe the line; the IAX call itself lasts
      // until a HANGUP, so one is sent in each case.
      finish(cause::kUserBusy, "Busy: " + peer_name(), now, true);
      break;
    case ctl::kCongestion:
      finish(cause::kCongestion, "Congestion: " + peer_name() + " cannot take the call", now, true);
      break;
    case ctl::kHangup:
      finish(cause::kNormalClearing, "Call with " + peer_name() + " ended", now, true);
      break;
    default:
      break;  // progress, proceeding, hold, stop indications and the rest
  }
}

void Call::on_authreq(const IeList& ies, Millis now) {
  if (!outgoing_ || accepted()) return;  // out of place: ignored, as servers do
  // With a limit of 2, the first and second AUTHREQ are answered and the third ends the call. The
  // count is never reset, so a server cannot start it afresh.
  if (++auth_answers_ > kMaxChallenges) {
    finish(cause::kCallRejected, "Call to " + peer_name() + " failed: authentication refused", now,
           true);
    return;
  }
  // Checked before an answer is built, so that neither the password nor a digest of it leaves for
  // a call that is refused anyway.
  if (refuses_unencrypted(now)) return;
  const AuthAnswer answer =
      answer_challenge(ies, request_.target.password, security_.plaintext_allowed());
  if (answer.choice == AuthChoice::kPlaintextRefused) {
    finish(cause::kCallRejected,
           "Call to " + peer_name() +
               " refused: the server asks for the password in the clear, and this account "
               "never sends it so",
           now, true);
    return;
  }
  if (answer.choice == AuthChoice::kUnsupported) {
    finish(cause::kCallRejected,
           "Call to " + peer_name() + " failed: no supported authentication method", now, true);
    return;
  }
  // The warning is raised before the AUTHREP that carries the password is sent.
  if (answer.choice == AuthChoice::kPlaintext) {
    listener_.warn_plaintext("Server " + request_.target.host +
                             " offers only plaintext authentication; the password of " +
                             request_.target.user + "@" + request_.target.host +
                             " is sent unprotected");
  }
  IeList rep;
  rep.add_string(answer.ie, answer.value);
  send_iax(sub::kAuthRep, rep, now, Channel::Expect::kAnswer);
}

void Call::on_accept(const IeList& ies, Millis now) {
  // A repeated ACCEPT must not change the format or restart the timers.
  if (!outgoing_ || accepted()) return;
  if (refuses_unencrypted(now)) return;
  const int offered = formats_in(ies, proto::ie::kFormat2, proto::ie::kFormat);
  int format = 0;
  // With a capability of 12, an offer of 8 is taken as it is, 12 names two formats and
  // best_format() picks one, 0 names none and our own choice is used, and 16 shares no bit with
  // us.
  if (is_single_audio_format(offered) && (offered & request_.capability)) {
    format = offered;
  } else if (offered == 0) {
    format = own_format(request_.preferred, request_.capability);
  } else {
    format = best_format(offered & request_.capability);
  }
  if (format == 0) {
    finish(cause::kBearerNotAvailable,
           "Call to " + peer_name() + " failed: the server chose a codec we cannot use", now, true);
    return;
  }
  agree(format, now);
  listener_.state_changed();
}

// Both timers stand at kNever until now. Agreed at 10000, the first PING is due at 10100 and the
// first report at 11000.
void Call::agree(int format, Millis now) {
  setup_ = Setup::kAccepted;
  format_ = format;
  next_ping_ = now + kFirstPing;
  next_report_ = now + kReportInterval;
  listener_.format_agreed(format);
}

void Call::answer(Millis now) {
  if (outgoing_ || answered() || ended()) return;
  // Changed before the listener is told, so that state_flags() already shows the call as complete.
  phase_ = Phase::kAnswered;
  send_control(ctl::kAnswer, now);
  listener_.state_changed();
}

void Call::hangup(Millis now, int cause_code) {
  if (ended()) return;
  // The empty message means no status text for an end the user asked for.
  finish(cause_code, "", now, true);
}

// REJECT can only answer a NEW. An outgoing or already answered call is hung up instead, with the
// default cause, and `busy` has no effect.
void Call::reject(Millis now, bool busy) {
  if (ended()) return;
  if (outgoing_ || answered()) {
    hangup(now);
    return;
  }
  if (busy)
    send_reject("User busy", cause::kUserBusy, now);
  else
    send_reject("Call rejected", cause::kCallRejected, now);
  end_now("");
}

void Call::finish(int cause_code, const std::string& message, Millis now, bool send_hangup) {
  if (send_hangup) {
    IeList ies;
    ies.add_u8(proto::ie::kCauseCode, static_cast<uint8_t>(cause_code));
    // Sent before the call ends, with the peer number still in use; poll() goes on serving the
    // channel afterwards until the HANGUP is acknowledged or given up.
    send_iax(sub::kHangup, ies, now);
  }
  end_now(message);
}

void Call::end_now(const std::string& message) {
  // This guard keeps ended() to one call. The phase changes before the listener is told, so a
  // hangup() made from inside its callbacks returns at once.
  if (ended()) return;
  phase_ = Phase::kEnded;
  // Answers to a NEW or AUTHREP are of no use any more; acknowledgements still are.
  channel_.stop_waiting_for_answers();
  if (!message.empty()) listener_.text(text_type::kStatus, message);
  listener_.ended();
}

void Call::send_dtmf(char digit, Millis now) {
  if (ended() || !accepted()) return;
  // Lower case is folded first because is_dtmf_digit() takes capitals only: 'b' becomes 'B', while
  // 'e' is left alone and dropped.
  if (digit >= 'a' && digit <= 'd') digit = static_cast<char>(digit - 'a' + 'A');
  if (!is_dtmf_digit(digit)) return;
  Datagrams out;
  channel_.send(ft::kDtmfEnd, static_cast<uint8_t>(digit), {}, now, out);
  flush(out);
}

void Call::quelch(bool music_on_hold, Millis now) {
  if (ended() || !accepted()) return;
  IeList ies;
  // The element has no value; its presence is the whole request.
  if (music_on_hold) ies.add_empty(proto::ie::kMusicOnHold);
  send_iax(sub::kQuelch, ies, now);
}

void Call::unquelch(Millis now) {
  if (ended() || !accepted()) return;
  send_iax(sub::kUnquelch, IeList{}, now);
}

// Only asks the peer to move; this leg stays up until an end arrives by the usual ways.
void Call::transfer(const std::string& number, Millis now) {
  if (ended() || !accepted()) return;
  IeList ies;
  ies.add_string(proto::ie::kCalledNumber, number);
  send_iax(sub::kTransfer, ies, now);
}

void Call::poll(Millis now) {
  if (settled_) return;
  Datagrams out;
  const bool alive = channel_.poll(now, out);
  flush(out);
  // The channel has given up. If the call had ended already, only its last frame went
  // unacknowledged and the user hears nothing.
  if (!alive) {
    settled_ = true;  // nothing more will come through
    if (ended()) return;
    // Tells a server that is reachable but silent from a peer that is not heard at all.
    if (channel_.acknowledged_unanswered()) {
      end_now("Call to " + peer_name() + " failed: " + request_.target.host +
              " acknowledged it but never answered");
    } else {
      end_now("Call with " + peer_name() + " lost: no answer from " +
              (outgoing_ ? request_.target.host : std::string("the caller")));
    }
    return;
  }
  if (ended() || !accepted()) return;
  if (now >= next_ping_) {
    send_iax(sub::kPing, receive_report(), now);
    // Counted from now and not from the due time, so late polls do not send a burst: due at 5000
    // but polled at 9000, the next is at 14000.
    next_ping_ = now + kPingInterval;
  }
  if (now >= next_report_) report(now);
}

Millis Call::next_wake() const {
  Millis wake = channel_.next_wake();
  // The condition must match the one in poll(). Timers that poll() no longer advances would stay
  // in the past and wake the caller without end.
  if (!ended() && accepted()) wake = std::min({wake, next_ping_, next_report_});
  return wake;
}

// An outgoing call shows kRinging only once the peer rings, an incoming one from the start until
// it is answered, a pending challenge included.
int Call::state_flags() const {
  if (ended()) return call_state::kFree;
  int s = call_state::kActive;
  if (outgoing_) {
    s |= call_state::kOutgoing;
    if (phase_ == Phase::kRinging) s |= call_state::kRinging;
  } else if (!answered()) {
    s |= call_state::kRinging;
  }
  if (answered()) s |= call_state::kComplete;
  if (cipher_) s |= call_state::kEncrypted;
  if (peer_quelched_) s |= call_state::kHeldByPeer;
  return s;
}

}  // namespace kalvane::session
