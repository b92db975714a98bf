// One account's registration with its server: REGREQ with call token, the
// MD5 answer to REGAUTH, refresh before the granted time runs out, retries
// with backoff while the server does not answer, and REGREL on release.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "session/call_token.h"
#include "session/channel.h"
#include "session/codes.h"

namespace kalvane::session {

// What a registration needs from the engine around it.
class RegistrationListener {
 public:
  virtual ~RegistrationListener() = default;
  virtual void transmit(const Datagram& datagram) = 0;  // to the server
  virtual void reply(int reply, int msgcount) = 0;      // registration_reply::*
  virtual void text(int type, const std::string& message) = 0;
  virtual uint16_t new_call_number() = 0;  // a fresh one per transaction; 0: none free
  // The password goes in the clear: `message` says so. The engine shows it
  // once per account and session.
  virtual void warn_plaintext(const std::string& message) { text(text_type::kNotice, message); }
};

struct Account {
  std::string user;
  std::string password;
  std::string host;           // as the user wrote it, port included
  bool no_plaintext = false;  // refuse a server that wants the password in the clear
};

class Registration {
 public:
  enum class State {
    kResolve,     // waiting for the server's address
    kRequest,     // REGREQ sent, waiting for the answer
    kRegistered,  // until the refresh is due
    kRetryWait,   // failed; trying again later
    kReleasing,   // REGREL sent
    kDone,
  };

  static constexpr int kDefaultRefresh = 60;  // seconds
  static constexpr int kMinRefresh = 10;      // a shorter grant is taken as this

  Registration(RegistrationListener& listener, Account account);

  const Account& account() const { return account_; }
  void set_no_plaintext(bool refuse) { account_.no_plaintext = refuse; }
  // The current answer to the server is the password in the clear.
  bool sent_plaintext() const { return plaintext_ && auth_ie_.has_value(); }
  State state() const { return state_; }
  bool done() const { return state_ == State::kDone; }
  int refresh() const { return refresh_; }
  // The call number of the transaction in flight (routing of replies).
  std::optional<uint16_t> call_number() const;
  // The server's call number for it, 0 until the server has answered.
  uint16_t peer_call_number() const { return channel_ ? channel_->peer_call() : 0; }

  void address_ready(Millis now);   // the server's address is known: register
  void address_failed(Millis now);  // the name did not resolve
  void on_frame(const proto::FullFrame& frame, Millis now);
  void poll(Millis now);
  Millis next_wake() const;
  // Ends the registration with REGREL when the server knows us.
  void release(Millis now);
  // Registers again at once, the server's name looked up afresh: the
  // network under it changed. Nothing in flight is waited for.
  void renew();

 private:
  void begin(Millis now, bool release);
  void send_request(Millis now);
  void on_malformed(const proto::FullFrame& f, Millis now);
  void on_auth(const proto::IeList& ies, Millis now);
  void on_ack(const proto::IeList& ies, Millis now);
  void on_reject(const proto::FullFrame& f, const proto::IeList& ies, Millis now);
  void fail(int reply, const std::string& message, Millis retry_in, Millis now);
  Millis retry_pause() const;  // after a timeout: growing with the failures
  std::string who() const;

  RegistrationListener& listener_;
  Account account_;
  State state_ = State::kResolve;
  std::unique_ptr<Channel> channel_;
  bool releasing_ = false;
  CallTokenExchange tokens_;
  int auth_answers_ = 0;
  std::optional<std::string> auth_ie_;  // MD5 result or plaintext password
  bool plaintext_ = false;
  bool registered_ = false;   // last outcome was REGACK
  std::string last_failure_;  // the message shown for the current outage
  int refresh_ = kDefaultRefresh;
  bool told_short_refresh_ = false;
  int failures_ = 0;
  Millis wake_at_ = kNever;
};

}  // namespace kalvane::session
