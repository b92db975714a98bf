// The engine's record of each appearance and registration, and the adapters
// through which the session objects reach the engine. Internal to api/.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "api/engine.h"
#include "transport/address.h"

namespace kalvane::api {

using transport::SocketAddress;

struct Engine::Appearance {
  explicit Appearance(int i) : index(i) {}
  int index;  // -1 once the call has left its appearance
  std::unique_ptr<CallAdapter> adapter;
  std::unique_ptr<session::Call> call;
  SocketAddress peer;
  // The system's address the call uses; an outgoing call is held to it
  // (`pinned`), an incoming one answers from where the routing table says.
  SocketAddress local;
  bool pinned = false;
  bool send_failed = false;  // that address would not send (gone?)
  session::Millis last_heard = 0;
  // An outgoing call waiting for its host's address.
  bool resolving = false;
  transport::Resolver::RequestId request = 0;
  session::OutgoingRequest pending;
  uint16_t port = transport::kDefaultPort;
  bool service = false;  // no port given: an SRV record may name the server
  bool quelched = false;
  // Set when the server sent this call elsewhere: number and context.
  std::optional<std::pair<std::string, std::string>> redirect;
  int redirects = 0;  // how often this call has been sent elsewhere so far
  // The registration an incoming call came through, -1 for none; kept
  // after the call ends until the appearance takes another call.
  int registration = -1;

  // An ended call counts as free even before settle() has moved it out, which is why
  // receive_datagrams() settles between datagrams.
  bool busy() const { return resolving || (call && !call->ended()); }
};

struct Engine::RegistrationEntry {
  int id = 0;
  std::unique_ptr<RegistrationAdapter> adapter;
  std::unique_ptr<session::Registration> registration;
  transport::HostPort server_name;
  SocketAddress server;
  bool service = false;  // no port given: an SRV record may name the server
  SocketAddress local;   // where the last request left from
  bool resolving = false;
  transport::Resolver::RequestId request = 0;
};

class Engine::CallAdapter : public session::CallListener {
 public:
  CallAdapter(Engine& engine, Appearance& appearance) : engine_(engine), a_(appearance) {}
  void transmit(const session::Datagram& d) override {
    if (!engine_.transmit_from(a_.pinned ? a_.local : SocketAddress{}, a_.peer, d))
      a_.send_failed = true;
  }
  void text(int type, const std::string& message) override {
    engine_.text(type, a_.index, message);
  }
  void state_changed() override {
    if (a_.index >= 0) engine_.emit_state(a_.index);
  }
  void format_agreed(int format) override {
    if (a_.index >= 0) engine_.media().call_begin(a_.index, format);
  }
  void voice(int format, uint32_t ts, const uint8_t* data, size_t size) override {
    if (a_.index >= 0) engine_.media().receive(a_.index, format, ts, data, size);
  }
  void comfort_noise(uint32_t ts, int level) override {
    if (a_.index >= 0) engine_.media().receive_cng(a_.index, ts, level);
  }
  void netstat(const session::CallQuality& quality) override {
    if (a_.index >= 0) engine_.events_.push(netstat_event(a_.index, quality));
  }
  proto::ReceiveStats receive_stats() override {
    return a_.index >= 0 ? engine_.media().stats(a_.index) : proto::ReceiveStats{};
  }
  void ended() override {}  // settle() notices and frees the appearance
  void warn_plaintext(const std::string& message) override {
    engine_.warn_once(a_.pending.target.user + "@" + a_.pending.target.host, message);
  }
  void redirect(const std::string& number, const std::string& context) override {
    a_.redirect.emplace(number, context);
  }

 private:
  Engine& engine_;
  Appearance& a_;
};

class Engine::RegistrationAdapter : public session::RegistrationListener {
 public:
  RegistrationAdapter(Engine& engine, RegistrationEntry& entry) : engine_(engine), r_(entry) {}
  void transmit(const session::Datagram& d) override { engine_.transmit(r_.server, d); }
  void reply(int reply, int msgcount) override {
    iaxc_event e{};
    e.type = IAXC_EVENT_REGISTRATION;
    e.ev.reg.id = r_.id;
    e.ev.reg.reply = reply;
    e.ev.reg.msgcount = msgcount;
    if (r_.registration && r_.registration->sent_plaintext())
      e.ev.reg.flags |= IAXC_REGISTRATION_FLAG_PLAINTEXT;
    engine_.events_.push(e);
  }
  void text(int type, const std::string& message) override { engine_.text(type, -1, message); }
  uint16_t new_call_number() override { return engine_.new_call_number(); }
  void warn_plaintext(const std::string& message) override {
    engine_.warn_once(r_.registration->account().user + "@" + r_.registration->account().host,
                      message);
  }

 private:
  Engine& engine_;
  RegistrationEntry& r_;
};

}  // namespace kalvane::api
