/*
 * Keeps one account registered with its server, and takes the registration back on release. It is
 * a state machine driven from outside by three inputs: the result of the host lookup, received
 * frames, and poll() at the time next_wake() names. A lookup leads to begin(), which opens a fresh
 * channel and sends the request; the server's answer either completes the registration or leads to
 * fail(), which waits and then asks for a new lookup. Renewal takes the same path from the lookup
 * on. Results go to the listener, which also transmits the datagrams.
 */
#include "session/registration.h"

#include <algorithm>

#include "session/authentication.h"
#include "session/causes.h"
#include "session/codes.h"

namespace kalvane::session {

namespace sub = proto::iax_subclass;
using proto::IeList;

namespace {
// In RetryPolicy's order: first interval 1000 ms, least 500, most 4000, and 4 transmissions, that
// is the original and three resends.
constexpr RetryPolicy kRegistrationRetry{1000, 500, 4000, 4};
constexpr Millis kRetryAfterReject = 60000;
constexpr Millis kFirstRetry = 5000;
constexpr Millis kMaxRetry = 60000;

// "7.5 s", "45 s".
std::string seconds_text(Millis ms) {
  // Tenths are cut off, not rounded: 8250 ms gives "8.2 s".
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    std::string tenths = std::to_string(ms % 1000 / 100);
    text += "." + tenths;
  }
  return text + " s";
}
}  // namespace

Registration::Registration(RegistrationListener& listener, Account account)
    : listener_(listener), account_(std::move(account)) {}

std::string Registration::who() const { return account_.user + "@" + account_.host; }

std::optional<uint16_t> Registration::call_number() const {
  if (!channel_) return std::nullopt;
  return channel_->local_call();
}

void Registration::address_ready(Millis now) {
  // A lookup result that comes after the state has moved on is ignored, so it cannot start a
  // second exchange over a running one.
  if (state_ == State::kResolve) begin(now, false);
}

void Registration::address_failed(Millis now) {
  if (state_ != State::kResolve) return;
  fail(registration_reply::kTimeout, "host not found: " + account_.host, retry_pause(), now);
}

void Registration::begin(Millis now, bool release) {
  // Remembered for the whole exchange, because send_request() runs again after a call token or a
  // challenge and must repeat the same kind of request.
  releasing_ = release;
  const uint16_t number = listener_.new_call_number();
  // 0 means that no call number is free. That is our own shortage, so the retry comes after the
  // fixed first pause and not after one that grows with the failures.
  if (number == 0) {
    channel_.reset();
    if (release) {
      state_ = State::kDone;  // the server forgets us at the end of the refresh anyway
    } else {
      fail(registration_reply::kTimeout,
           "Registration of " + who() + " waits: every call number is in use", kFirstRetry, now);
    }
    return;
  }
  channel_ = std::make_unique<Channel>(number, now, kRegistrationRetry);
  // Token, challenge count and authentication result belong to one exchange; left over from the
  // last one, they would go into a request the server has not challenged yet.
  tokens_.reset();
  auth_answers_ = 0;
  auth_ie_.reset();
  state_ = release ? State::kReleasing : State::kRequest;
  // While the exchange runs the channel's retransmission timer sets the wake-up, not wake_at_.
  wake_at_ = kNever;
  send_request(now);
}

void Registration::send_request(Millis now) {
  IeList ies;
  ies.add_string(proto::ie::kUsername, account_.user);
  if (!releasing_) ies.add_u16(proto::ie::kRefresh, kDefaultRefresh);
  // Empty on the first request of an exchange; on_auth() fills it, and the request then goes again
  // with the result.
  if (auth_ie_)
    ies.add_string(plaintext_ ? proto::ie::kPassword : proto::ie::kMd5Result, *auth_ie_);
  ies.add_string(proto::ie::kCallToken, tokens_.token());
  Datagrams out;
  channel_->send_iax(releasing_ ? sub::kRegRel : sub::kRegReq, ies, now, out,
                     Channel::Expect::kAnswer);
  for (const Datagram& d : out) listener_.transmit(d);
}

void Registration::on_frame(const proto::FullFrame& f, Millis now) {
  if (!channel_ ||
      (state_ != State::kRequest && state_ != State::kReleasing && state_ != State::kRegistered)) {
    return;
  }
  // Decoded before the channel sees the frame, since a malformed one takes its own way through the
  // sequence check.
  auto ies = proto::decode_ies(f.payload);
  if (!ies) {
    on_malformed(f, now);
    return;
  }
  if (f.type == proto::frame_type::kIax && f.subclass == sub::kCallToken) {
    // Not acknowledged; the request goes again with the token, from scratch.
    if (state_ == State::kRegistered || !tokens_.on_call_token(*ies)) return;
    channel_->restart();
    send_request(now);
    return;
  }
  Datagrams out;
  const Channel::Verdict verdict = channel_->receive(f, now, out);
  // The acknowledgement goes out before the frame is acted on, so it precedes any new request that
  // on_auth() sends. In kRegistered the channel is kept for this alone: a server that missed our
  // ACK gets it again.
  for (const Datagram& d : out) listener_.transmit(d);
  if (verdict != Channel::Verdict::kProcess || f.type != proto::frame_type::kIax) return;
  if (state_ == State::kRegistered) return;  // a late repeat of the finished exchange
  switch (f.subclass) {
    case sub::kRegAuth:
      on_auth(*ies, now);
      break;
    case sub::kRegAck:
      on_ack(*ies, now);
      break;
    case sub::kRegRej:
      on_reject(f, *ies, now);
      break;
    default:
      break;
  }
}

void Registration::on_malformed(const proto::FullFrame& f, Millis now) {
  Datagrams out;
  const bool fresh = channel_->receive_malformed(f, now, out);
  for (const Datagram& d : out) listener_.transmit(d);
  const bool answer =
      f.type == proto::frame_type::kIax &&
      (f.subclass == sub::kRegAuth || f.subclass == sub::kRegAck || f.subclass == sub::kRegRej);
  // A repeat must not count as a second failure, and an unreadable frame that is no answer leaves
  // the request waiting.
  if (!fresh || !answer) return;
  if (state_ == State::kReleasing) {
    state_ = State::kDone;  // the server has answered; what it said no longer matters
  } else if (state_ == State::kRequest) {
    // The answer is in, acknowledged and unusable: nothing more comes for
    // this request, so it is tried again as after a timeout.
    fail(registration_reply::kTimeout,
         "Registration of " + who() + " failed: the server's answer could not be read",
         retry_pause(), now);
  }
}

void Registration::on_auth(const IeList& ies, Millis now) {
  // Counted per exchange, so a server that answers each result with another challenge cannot keep
  // us in a loop.
  if (++auth_answers_ > kMaxChallenges) {
    fail(registration_reply::kRejected,
         "Registration rejected for " + who() + ": authentication failed", kRetryAfterReject, now);
    return;
  }
  const AuthAnswer answer = answer_challenge(ies, account_.password, !account_.no_plaintext);
  if (answer.choice == AuthChoice::kPlaintextRefused) {
    fail(registration_reply::kRejected,
         "Registration of " + who() +
             " refused: the server asks for the password in the clear, and this account never "
             "sends it so",
         kRetryAfterReject, now);
    return;
  }
  if (answer.choice == AuthChoice::kUnsupported) {
    fail(registration_reply::kRejected,
         "Registration rejected for " + who() + ": no supported authentication method",
         kRetryAfterReject, now);
    return;
  }
  plaintext_ = answer.choice == AuthChoice::kPlaintext;
  auth_ie_ = answer.value;
  if (plaintext_) {
    listener_.warn_plaintext("Server " + account_.host +
                             " offers only plaintext authentication; the password of " + who() +
                             " is sent unprotected");
  }
  // Sent on the same channel without a restart, so the sequence numbers carry on from the
  // challenged request.
  send_request(now);
}

void Registration::on_ack(const IeList& ies, Millis now) {
  // Tested first: for a release the answer alone matters, and its elements are not looked at.
  if (releasing_) {
    state_ = State::kDone;
    return;
  }
  // An answer that names no user is accepted; only a different name is refused.
  if (auto named = ies.get_string(proto::ie::kUsername); named && *named != account_.user) {
    // Not the answer to our request (a confused or forged server).
    fail(registration_reply::kTimeout,
         "Registration of " + who() + " failed: the server's answer is for another user (" +
             printable(*named) + ")",
         retry_pause(), now);
    return;
  }
  // A server that states no refresh is taken to grant the time we asked for.
  const int granted = ies.get_u16(proto::ie::kRefresh).value_or(kDefaultRefresh);
  refresh_ = std::max(granted, kMinRefresh);
  // Renew at three quarters of the granted time, so a lost exchange or two
  // still fits before the server forgets us.
  const Millis renew_in = static_cast<Millis>(refresh_) * 750;
  if (granted < kMinRefresh && !told_short_refresh_) {
    // A server (or someone posing as it) must not make us register non-stop.
    told_short_refresh_ = true;
    listener_.text(text_type::kNotice, "Server " + account_.host + " grants " + who() + " only " +
                                           std::to_string(granted) + " s; renewing every " +
                                           seconds_text(renew_in) + " instead");
  }
  const int msgcount = ies.get_u16(proto::ie::kMsgCount).value_or(0);
  failures_ = 0;
  // Read before it is overwritten: renew() leaves registered_ set, so a renewal replies to the
  // listener but does not announce "Registered" again. After a failure it does.
  const bool was_registered = registered_;
  registered_ = true;
  // Forgotten so that the next outage is reported even if its reason is the same as the last
  // one's.
  last_failure_.clear();
  state_ = State::kRegistered;
  wake_at_ = now + renew_in;
  listener_.reply(registration_reply::kAck, msgcount);
  if (!was_registered) listener_.text(text_type::kStatus, "Registered " + who());
}

void Registration::on_reject(const proto::FullFrame& f, const IeList& ies, Millis now) {
  // A refusal that concerns only the call token is no failure: the request starts over with the
  // counters at zero, and neither the failure count nor the user's messages change. This has to
  // come before the test for a release, which would otherwise end on it.
  if (tokens_.refused_token(f, ies, auth_answers_ == 0)) {
    channel_->restart();
    send_request(now);
    return;
  }
  if (releasing_) {
    state_ = State::kDone;
    return;
  }
  fail(registration_reply::kRejected,
       "Registration rejected for " + who() + ": " + describe_cause(ies, "refused"),
       kRetryAfterReject, now);
}

void Registration::fail(int reply, const std::string& message, Millis retry_in, Millis now) {
  // Callers work out retry_in with retry_pause() before this increment, so the first failure still
  // gets the shortest pause.
  ++failures_;
  registered_ = false;
  // The channel stays in place, but on_frame() ignores frames in this state, so a late answer to
  // the failed request changes nothing.
  state_ = State::kRetryWait;
  wake_at_ = now + retry_in;
  listener_.reply(reply, 0);
  // Once per outage and reason, not once per attempt.
  if (message != last_failure_) listener_.text(text_type::kError, message);
  last_failure_ = message;
}

Millis Registration::retry_pause() const {
  // Doubles from 5 s with each failure in a row: 5, 10, 20, 40, then 80 cut to 60. Limiting the
  // shift to 4 keeps it from overflowing during a long outage.
  return std::min(kMaxRetry, kFirstRetry << std::min(failures_, 4));
}

void Registration::poll(Millis now) {
  switch (state_) {
    case State::kRequest:
    case State::kReleasing: {
      Datagrams out;
      // False once the request has used up its transmissions, including one that was acknowledged
      // but not answered.
      const bool alive = channel_->poll(now, out);
      for (const Datagram& d : out) listener_.transmit(d);
      if (alive) return;
      // With no answer to a release there is nothing to retry, so it ends here without an error.
      if (state_ == State::kReleasing) {
        state_ = State::kDone;
        return;
      }
      fail(registration_reply::kTimeout,
           "Registration of " + who() + " timed out: " +
               (channel_->acknowledged_unanswered()
                    ? "the server acknowledged the request but never answered"
                    : "no answer from the server"),
           retry_pause(), now);
      return;
    }
    case State::kRegistered:
      // Every refresh looks the name up again: the server may have moved.
      if (now >= wake_at_) renew();
      return;
    case State::kRetryWait:
      if (now >= wake_at_) {
        // Only the state changes here; the request goes out when address_ready() is called.
        state_ = State::kResolve;  // look the name up again: the server may have moved
        wake_at_ = kNever;
      }
      return;
    default:
      return;
  }
}

Millis Registration::next_wake() const {
  if ((state_ == State::kRequest || state_ == State::kReleasing) && channel_) {
    return channel_->next_wake();
  }
  return wake_at_;
}

void Registration::release(Millis now) {
  // A request still under way may already have reached the server, so it is released as well.
  // begin() replaces the channel, which also ends the resending of the old request.
  if (state_ == State::kRegistered || state_ == State::kRequest) {
    begin(now, true);
  } else if (state_ != State::kReleasing) {
    state_ = State::kDone;
  }
}

// Also cuts short a wait after a failure or drops a request under way, starting again from the
// lookup. A release in progress or finished is left alone, or the account would register again.
void Registration::renew() {
  if (state_ == State::kReleasing || state_ == State::kDone) return;
  channel_.reset();
  state_ = State::kResolve;
  wake_at_ = kNever;
}

}  // namespace kalvane::session
