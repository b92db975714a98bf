// The engine's answers to a network that changes under it: addresses and
// routes (rtnetlink), a resume after a suspend, and names that stop
// resolving. Registrations go again at once from wherever the system now
// sends; calls whose address went away end with a reason instead of
// hanging silent.
#include <algorithm>

#include "api/engine.h"
#include "api/engine_parts.h"
#include "transport/local_address.h"

namespace kalvane::api {

using transport::NetworkChange;

namespace {
// After a resume every call sends a PING at once; one that hears nothing
// from its peer for this long (voice, the ACK or the PONG, with the PING's
// own retransmissions) is gone.
constexpr Millis kStaleAfterResume = 5000;
constexpr const char* kNetworkChanged = "the network changed";
}  // namespace

void Engine::start_watches() {
  netlink_ = std::make_unique<transport::NetlinkWatch>([this] { socket_.wake(); });
  std::string error;
  if (!netlink_->start(&error)) {
    netlink_.reset();
    text(IAXC_TEXT_TYPE_NOTICE, -1,
         "Network changes are noticed only at the next refresh (" + error + ")");
  }
  resume_ = std::make_unique<ResumeWatch>([this] { socket_.wake(); });
  resume_->start();
}

Millis Engine::network_wake() const {
  const int64_t debounce = network_debounce_.next_wake();
  return std::min<Millis>(debounce == ChangeDebounce::kNever ? session::kNever : debounce,
                          stale_check_at_);
}

void Engine::watch_network(Millis now) {
  if (netlink_) {
    for (const NetworkChange& change : netlink_->take_changes()) {
      if (change.kind == NetworkChange::Kind::kDefaultRouteAdded ||
          change.kind == NetworkChange::Kind::kLost) {
        route_added_ = true;
      }
      network_debounce_.note(now);
    }
  }
  if (network_debounce_.due(now)) network_changed(now);
  if (resume_ && resume_->take_resumed()) resumed(now);
  // A pinned address that no longer sends is as good as gone.
  for (auto& a : appearances_) {
    if (!a->send_failed) continue;
    a->send_failed = false;
    if (a->call && !a->call->ended() &&
        !transport::has_address(transport::interface_addresses(), a->local)) {
      end_call_for_network(*a, kNetworkChanged, now);
    }
  }
  if (now >= stale_check_at_) {
    stale_check_at_ = session::kNever;
    for (auto& a : appearances_) {
      if (a->call && !a->call->ended() && a->last_heard < resumed_at_) {
        end_call_for_network(*a, "nothing was heard from it since the computer woke up", now);
      }
    }
  }
}

void Engine::restart_registration(RegistrationEntry& entry) {
  if (entry.resolving) resolver_->cancel(entry.request);
  entry.resolving = false;
  entry.registration->renew();
  start_resolve(entry);
}

void Engine::note_registration_route(RegistrationEntry& entry) {
  entry.local = transport::source_address_for(entry.server).value_or(SocketAddress{});
}

void Engine::network_changed(Millis now) {
  const bool route_added = route_added_;
  route_added_ = false;
  const auto addresses = transport::interface_addresses();
  for (auto& [id, entry] : registrations_) {
    session::Registration& r = *entry->registration;
    using State = session::Registration::State;
    if (r.state() == State::kReleasing || r.done()) continue;
    if (entry->resolving) {
      // A lookup that hangs may hang on the old way out: ask again on the
      // new one. (Not for every change: under a flapping link a slow
      // lookup would never finish.)
      if (route_added) restart_registration(*entry);
      continue;
    }
    const auto route =
        entry->server.empty() ? std::nullopt : transport::source_address_for(entry->server);
    const bool moved = !route || entry->local.empty() || *route != entry->local ||
                       !transport::has_address(addresses, entry->local);
    // A new way out, the address gone or another one chosen: the server
    // must learn where we are now. A registration that was failing tries
    // again at once too, since the network may be back.
    if (route_added || moved || r.state() == State::kRetryWait) {
      text(IAXC_TEXT_TYPE_STATUS, -1,
           "The network changed; registering " + r.account().user + "@" + r.account().host +
               " again");
      restart_registration(*entry);
    }
  }
  for (auto& a : appearances_) {
    if (a->call && !a->call->ended() && !a->local.empty() &&
        !transport::has_address(addresses, a->local)) {
      end_call_for_network(*a, kNetworkChanged, now);
    }
  }
  settle(now);
}

void Engine::resumed(Millis now) {
  text(IAXC_TEXT_TYPE_STATUS, -1, "The computer woke up; registering again");
  for (auto& [id, entry] : registrations_) {
    session::Registration& r = *entry->registration;
    if (r.state() == session::Registration::State::kReleasing || r.done()) continue;
    restart_registration(*entry);
  }
  for (auto& a : appearances_) {
    if (a->call && !a->call->ended()) a->call->ping_soon(now);
  }
  resumed_at_ = now;
  stale_check_at_ = now + kStaleAfterResume;
}

void Engine::end_call_for_network(Appearance& a, const std::string& why, Millis now) {
  if (!a.call || a.call->ended()) return;
  const int index = a.index;
  a.call->hangup(now);
  text(IAXC_TEXT_TYPE_ERROR, index, "Call ended: " + why);
  settle(now);
}

SocketAddress Engine::lookup_outcome(const std::string& name,
                                     const transport::Resolver::Result& result,
                                     const SocketAddress* usable, Millis now) {
  if (usable) {
    names_.remember(name, *usable, now);
    return *usable;
  }
  auto kept = names_.last(name, now);
  if (!kept) return SocketAddress{};
  if (names_.first_failure(name)) {
    text(IAXC_TEXT_TYPE_NOTICE, -1,
         result.host + " no longer resolves (" +
             (result.error.empty() ? "no usable address" : result.error) +
             "); still using its last address " + kept->to_string());
  }
  return *kept;
}

}  // namespace kalvane::api
