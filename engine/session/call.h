// One call on one appearance: set-up (NEW, call token, AUTHREQ, ACCEPT),
// ringing and answer, mid-call requests, voice framing (full and mini
// frames), round-trip and quality reports, and teardown. Time is passed in;
// everything the call does leaves through its CallListener.
//
// A call's state is two things apart, as a server may accept before or
// after it rings: the phase (where the call stands for the user) and the
// set-up (how far the exchange that agrees a format has come).
//
//   phase       outgoing, entered on            incoming, entered on
//   kCalling    NEW sent                        -
//   kRinging    RINGING                         the NEW taken (rings at once)
//   kAnswered   ANSWER                          answer()
//   kEnded      HANGUP, REJECT, INVAL, hangup(), reject(), a refusal or a
//               timeout, from any phase
//
//   set-up      outgoing                        incoming
//   kOffered    NEW sent (CALLTOKEN, AUTHREQ    the NEW taken, not challenged
//               and REJECTs about the token
//               come here)
//   kChallenged -                               AUTHREQ sent, AUTHREP awaited
//   kAccepted   ACCEPT, or ANSWER without one   ACCEPT sent
//
// Voice, DTMF, quality reports and mid-call requests need kAccepted.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "protocol/receive_stats.h"
#include "session/call_token.h"
#include "session/channel.h"
#include "session/codes.h"
#include "session/dial_string.h"
#include "session/encryption.h"

namespace kalvane::session {

// The quality report the call hands up once a second: round trip, what we
// received and what the peer last said it received.
struct CallQuality {
  int rtt_ms = -1;
  proto::ReceiveReport local;
  proto::ReceiveReport remote;
};

class CallListener {
 public:
  virtual ~CallListener() = default;
  virtual void transmit(const Datagram& datagram) = 0;  // to the call's peer
  virtual void text(int type, const std::string& message) = 0;
  virtual void state_changed() = 0;
  virtual void format_agreed(int format) = 0;
  virtual void voice(int format, uint32_t timestamp, const uint8_t* data, size_t size) = 0;
  virtual void comfort_noise(uint32_t timestamp, int level) = 0;
  virtual void netstat(const CallQuality& quality) = 0;
  virtual proto::ReceiveStats receive_stats() = 0;
  // The appearance is free again (hung up, rejected, lost). Called once.
  virtual void ended() = 0;
  // The password goes in the clear: `message` says so. The engine shows it
  // once per account and session.
  virtual void warn_plaintext(const std::string& message) { text(text_type::kNotice, message); }
  // The server asks the caller to call `number` (in `context`) instead; this
  // leg ends right after.
  virtual void redirect(const std::string& number, const std::string& context) {
    (void)number;
    (void)context;
  }
};

// What an account allows: an encryption_policy and whether the password may
// cross in the clear. `secret` challenges incoming calls that ask for
// encryption (outgoing calls use their dial string's password).
struct CallSecurity {
  int encryption = encryption_policy::kIfOffered;
  bool no_plaintext = false;
  std::string secret;

  bool required() const { return encryption == encryption_policy::kRequired; }
  bool plaintext_allowed() const { return !no_plaintext && !required(); }
};

struct OutgoingRequest {
  std::string dial;  // the whole dial string; remote_name shows it without credentials
  DialTarget target;
  std::string caller_name;
  std::string caller_number;
  int capability = 0;  // formats offered
  int preferred = 0;   // 0: none named
  CallSecurity security;
};

struct CodecChoice {
  int allowed = 0;  // what we may use (already limited to what media codes)
  int preferred = 0;
};

class Call {
 public:
  // Sends NEW.
  static std::unique_ptr<Call> place(CallListener& listener, uint16_t call_number,
                                     const OutgoingRequest& request, Millis now);
  // Answers a received NEW with ACCEPT and RINGING, or with REJECT when no
  // codec fits (the call then ends at once).
  // A NEW that asks for encryption, when `security` has a secret, is first
  // challenged (AUTHREQ with ENCRYPTION); ACCEPT follows a right answer.
  static std::unique_ptr<Call> take(CallListener& listener, uint16_t call_number,
                                    const proto::FullFrame& new_frame, const CodecChoice& codecs,
                                    Millis now, const CallSecurity& security = {});

  // Answers a received NEW with REJECT (no appearance free, ...); the call
  // exists only until the REJECT is acknowledged.
  static std::unique_ptr<Call> refuse(CallListener& listener, uint16_t call_number,
                                      const proto::FullFrame& new_frame, const std::string& cause,
                                      int cause_code, Millis now);

  // A datagram routed to this call by its clear call numbers, decrypted when
  // the call is encrypted. False: dropped (the call reports why).
  bool open(const uint8_t* data, size_t size, Datagram& plain, Millis now);
  bool encrypted() const { return cipher_ != nullptr; }
  // open(), then the full or mini frame it holds to on_frame() or on_mini():
  // a whole datagram known to be this call's.
  void on_datagram(const uint8_t* data, size_t size, Millis now);
  // Incoming: challenged, the answer not in yet.
  bool authenticating() const { return setup_ == Setup::kChallenged; }

  // Frames for this call (routing is the engine's business).
  void on_frame(const proto::FullFrame& frame, Millis now);
  void on_mini(const proto::MiniFrame& frame, Millis now);
  void poll(Millis now);
  Millis next_wake() const;

  // User actions.
  void answer(Millis now);
  void hangup(Millis now, int cause_code = 16);
  // busy: refused as "User busy" rather than "Call rejected".
  void reject(Millis now, bool busy = false);
  void send_dtmf(char digit, Millis now);
  void quelch(bool music_on_hold, Millis now);
  void unquelch(Millis now);
  void transfer(const std::string& number, Millis now);
  // Asks the far end for a sign of life (a PING) at the next poll rather
  // than at the usual interval: after a resume, whether it is still there.
  void ping_soon(Millis now) { next_ping_ = std::min(next_ping_, now); }
  // One encoded media frame from the audio side.
  void send_voice(int format, const uint8_t* data, size_t size, bool cng, Millis now);

  // call_state bits (the engine adds SELECTED); 0 once ended.
  int state_flags() const;
  int format() const { return format_; }
  bool outgoing() const { return outgoing_; }
  bool ringing_in() const { return !outgoing_ && phase_ == Phase::kRinging && !authenticating(); }
  bool ended() const { return phase_ == Phase::kEnded; }
  // Ended and nothing left to deliver: the object can go.
  bool finished() const { return ended() && (settled_ || channel_.all_acknowledged()); }
  uint16_t call_number() const { return channel_.local_call(); }
  uint16_t peer_call_number() const { return channel_.peer_call(); }

  const std::string& remote() const { return remote_; }
  const std::string& remote_name() const { return remote_name_; }
  const std::string& local() const { return local_; }
  const std::string& local_context() const { return local_context_; }

 private:
  static constexpr Millis kReportInterval = 1000;  // NETSTAT while the call lasts

  Call(CallListener& listener, uint16_t call_number, Millis now);

  static std::unique_ptr<Call> incoming(CallListener& listener, uint16_t call_number,
                                        const proto::FullFrame& new_frame, Millis now);
  void send_reject(const std::string& cause, int cause_code, Millis now);
  void send_new(Millis now);
  void send_iax(uint64_t subclass, const proto::IeList& ies, Millis now,
                Channel::Expect expect = Channel::Expect::kAck);
  void send_control(uint64_t subclass, Millis now);
  void flush(Datagrams& out);
  void on_iax(const proto::FullFrame& f, const proto::IeList& ies, Millis now);
  void on_control(uint64_t subclass, Millis now);
  void on_malformed(const proto::FullFrame& f, Millis now);
  void on_authreq(const proto::IeList& ies, Millis now);
  void on_reject(const proto::FullFrame& f, const proto::IeList& ies, Millis now);
  // Encryption (call_encryption.cpp).
  void begin_encryption(const proto::IeList& authreq);
  void challenge(const proto::IeList& new_ies, Millis now);
  void on_authrep(const proto::IeList& ies, Millis now);
  void accept_incoming(Millis now);
  bool refuses_unencrypted(Millis now);
  std::string encryption_refusal() const;  // why a REJECT about encryption came
  void undecryptable(const std::string& why, Millis now);
  void on_accept(const proto::IeList& ies, Millis now);
  void on_voice(int format, uint32_t timestamp, const std::vector<uint8_t>& payload);
  void agree(int format, Millis now);
  void finish(int cause_code, const std::string& message, Millis now, bool send_hangup);
  void end_now(const std::string& message);
  proto::IeList receive_report() const;
  void take_remote_report(const proto::IeList& ies);
  void measure(uint32_t echoed_timestamp, Millis now);
  void report(Millis now);
  std::string peer_name() const;

  CallListener& listener_;
  Channel channel_;
  bool outgoing_ = false;
  OutgoingRequest request_;
  CallTokenExchange tokens_;
  int auth_answers_ = 0;
  bool told_malformed_ = false;  // once per call: a broken peer may send many

  // Where the call is; the call_state flags are read from it. An
  // incoming call rings from the start, an outgoing one once the peer says so.
  enum class Phase { kCalling, kRinging, kAnswered, kEnded };
  Phase phase_ = Phase::kCalling;
  bool answered() const { return phase_ == Phase::kAnswered; }
  // How far the set-up has come (the table at the top).
  enum class Setup { kOffered, kChallenged, kAccepted };
  Setup setup_ = Setup::kOffered;
  // A format is agreed.
  bool accepted() const { return setup_ == Setup::kAccepted; }
  bool settled_ = false;  // no final frame waits for its acknowledgement
  bool peer_quelched_ = false;
  int format_ = 0;

  // Voice we send.
  bool tx_started_ = false;
  int tx_format_ = 0;
  uint32_t tx_timestamp_ = 0;
  // Voice we receive.
  int rx_format_ = 0;
  uint32_t rx_timestamp_ = 0;

  // Quality reports.
  int rtt_ms_ = -1;
  proto::ReceiveReport remote_report_;
  Millis next_ping_ = kNever;
  Millis next_report_ = kNever;

  std::string remote_, remote_name_, local_, local_context_;

  // Encryption and authentication.
  CallSecurity security_;
  std::unique_ptr<FrameCipher> cipher_;
  bool offered_encryption_ = false;  // ENCRYPTION in our NEW
  bool server_insists_ = false;      // the server's AUTHREQ asked for it unasked
  std::string challenge_;            // incoming: the one we sent
  CodecChoice codecs_;               // incoming: for the ACCEPT after the challenge
  int their_capability_ = 0;
  int their_format_ = 0;
  int undecryptable_ = 0;
  bool decrypted_any_ = false;
};

}  // namespace kalvane::session
