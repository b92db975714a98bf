// Unsolicited frames: NEWs that would start a call here, and POKEs. Who may
// call is decided before any state is kept: unknown senders draw at most
// one small reply, rate limited, and never ring.
#include "api/engine.h"
#include "api/engine_parts.h"
#include "protocol/frame.h"
#include "session/call_origin.h"
#include "session/causes.h"
#include "transport/local_address.h"

namespace kalvane::api {

namespace sub = proto::iax_subclass;

namespace {
// Replies to unsolicited NEWs and POKEs: a caller redials at human speed,
// a monitoring server pokes once in a while.
constexpr RateLimiter::Rates kNewRates{20, 40, 2000, 4000, 4096};
constexpr RateLimiter::Rates kPokeRates{10, 20, 1000, 2000, 4096};

// One spelling per address, whichever family the socket reported it in.
std::string address_key(const SocketAddress& a) { return a.as_v6_mapped().to_string(); }
std::string host_key(const SocketAddress& a) { return a.as_v6_mapped().host_string(); }
}  // namespace

Engine::Admission::Admission(std::string secret)
    : new_replies(kNewRates), poke_replies(kPokeRates), tokens(std::move(secret)) {}

void Engine::set_accept_direct_calls(bool on) { admission_.accept_anywhere = on; }

void Engine::remember_called_peer(const SocketAddress& to) {
  admission_.called.add(address_key(to));
}

bool Engine::is_own_server(const SocketAddress& from) const {
  for (const auto& [id, entry] : registrations_) {
    if (!entry->server.empty() && entry->server == from) return true;
  }
  return false;
}

int Engine::registration_for_new(const SocketAddress& from, const std::string& called) const {
  std::vector<session::RegisteredServer> servers;
  servers.reserve(registrations_.size());
  for (const auto& [id, entry] : registrations_) {
    servers.push_back({id, entry->server, entry->registration->account().user});
  }
  return session::registration_for_call(servers, from, called);
}

int Engine::call_registration(int appearance) const {
  if (appearance < 0 || static_cast<size_t>(appearance) >= appearances_.size()) return -1;
  const Appearance& a = *appearances_[static_cast<size_t>(appearance)];
  if (a.resolving || (a.call && a.call->outgoing())) return -1;
  return a.registration;
}

void Engine::tell_refused(const SocketAddress& from, const std::string& why, Millis now) {
  TextThrottle& throttle = admission_.texts;
  if (!throttle.allow(host_key(from), now)) return;
  const int held = throttle.take_suppressed();
  text(IAXC_TEXT_TYPE_NOTICE, -1,
       "Refused a call from " + from.to_string() + ": " + why +
           (held > 0 ? " (" + std::to_string(held) + " more refused calls not shown)" : ""));
}

bool Engine::admit_new(const SocketAddress& from, const proto::FullFrame& f, Millis now) {
  if (!admission_.new_replies.allow(host_key(from), now)) return false;  // flood: silence
  const bool known = is_own_server(from) || admission_.called.contains(address_key(from));
  if (!known && !admission_.accept_anywhere) {
    reply_stateless(from, f, sub::kReject, "Direct calls not accepted",
                    session::cause::kCallRejected);
    tell_refused(from, "direct calls are turned off in the Preferences", now);
    return false;
  }
  // A source address is easily forged, also the server's: a call token
  // proves that the sender receives at it before anything rings.
  const auto ies = proto::decode_ies(f.payload);
  const auto token = ies ? ies->get_string(proto::ie::kCallToken) : std::nullopt;
  if (!token) {
    reply_stateless(from, f, sub::kReject, "Call token required", session::cause::kCallRejected);
    tell_refused(from, "the caller sent no call token", now);
    return false;
  }
  if (token->empty()) {
    proto::FullFrame challenge = proto::make_full_frame(1, f.source_call, f.timestamp, 0, 1,
                                                        proto::frame_type::kIax, sub::kCallToken);
    challenge.payload = proto::encode_ies(proto::IeList().add_string(
        proto::ie::kCallToken, admission_.tokens.issue(address_key(from), now)));
    transmit(from, proto::encode_full(challenge));
    return false;
  }
  // One token, one call: a NEW replayed with it is refused.
  if (!admission_.tokens.redeem(*token, address_key(from), now)) {
    reply_stateless(from, f, sub::kReject, "Invalid call token", session::cause::kCallRejected);
    tell_refused(from, "its call token is not valid", now);
    return false;
  }
  return true;
}

void Engine::handle_new(const SocketAddress& from, const proto::FullFrame& f, Millis now) {
  // A repeated NEW goes to the call it already started.
  for (auto* list : {&appearances_, &closing_}) {
    for (auto& a : *list) {
      if (a->call && !a->call->outgoing() && a->peer == from &&
          a->call->peer_call_number() == f.source_call) {
        a->call->on_frame(f, now);
        return;
      }
    }
  }
  if (!admit_new(from, f, now)) return;
  const uint16_t number = new_call_number();
  if (number == 0) {
    reply_stateless(from, f, sub::kReject, "No free call number", session::cause::kCongestion);
    return;
  }
  int free = -1;
  for (size_t i = 0; i < appearances_.size(); ++i) {
    if (!appearances_[i]->busy()) {
      free = static_cast<int>(i);
      break;
    }
  }
  if (free < 0) {
    auto a = new_appearance(-1);
    a->peer = from;
    a->call = session::Call::refuse(*a->adapter, number, f, "No free call appearances",
                                    session::cause::kUserBusy, now);
    if (admission_.texts.allow(host_key(from), now)) {
      text(IAXC_TEXT_TYPE_NOTICE, -1,
           "Incoming call from " + a->call->remote_name() + " <" + a->call->remote() +
               "> refused: no free call appearance");
    }
    closing_.push_back(std::move(a));
    return;
  }
  Appearance& a = *appearances_[static_cast<size_t>(free)];
  a.peer = from;
  a.local = transport::source_address_for(from).value_or(SocketAddress{});
  a.pinned = false;
  a.send_failed = false;
  a.last_heard = now;
  a.quelched = false;
  a.call = session::Call::take(*a.adapter, number, f,
                               session::CodecChoice{allowed_formats_, preferred_format_}, now,
                               incoming_security(from));
  a.registration = registration_for_new(from, a.call->local());
  // A challenged call shows once it has answered the challenge.
  if (!a.call->ended() && !a.call->authenticating()) emit_state(free);
}

void Engine::answer_poke(const SocketAddress& from, const proto::FullFrame& f, Millis now) {
  // Our own server's POKEs keep a NAT mapping open: every one is answered.
  if (is_own_server(from) || admission_.poke_replies.allow(host_key(from), now)) {
    reply_stateless(from, f, sub::kPong, "", 0);
  }
}

void Engine::reply_stateless(const SocketAddress& from, const proto::FullFrame& f,
                             uint64_t subclass, const std::string& cause, int cause_code) {
  // From call number 1 with nothing kept, as servers answer what they will
  // not take: nothing is retransmitted, nothing waits for an ACK.
  proto::FullFrame reply = proto::make_full_frame(1, f.source_call, f.timestamp, 0, 1,
                                                  proto::frame_type::kIax, subclass);
  if (!cause.empty()) {
    proto::IeList ies;
    ies.add_string(proto::ie::kCause, cause);
    ies.add_u8(proto::ie::kCauseCode, static_cast<uint8_t>(cause_code));
    reply.payload = proto::encode_ies(ies);
  }
  transmit(from, proto::encode_full(reply));
}

}  // namespace kalvane::api
