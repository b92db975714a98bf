// The processing side of the engine: datagrams in, routing to calls and
// registrations, resolver results, queued voice, timers and cleanup.
#include <algorithm>

#include "api/engine.h"
#include "api/engine_parts.h"
#include "protocol/frame.h"
#include "session/causes.h"

namespace kalvane::api {

namespace sub = proto::iax_subclass;

namespace {
// A server that keeps sending the call elsewhere must not make us redial
// for ever.
constexpr int kMaxRedirects = 5;
// One queue serves the frames of all calls. When it is full the oldest frame goes, so a stalled
// engine thread costs old sound rather than growing delay.
constexpr size_t kVoiceQueueLimit = 50;

// Once the far end's call number is known, a frame must come from it too:
// address and destination alone are easy to forge.
// A frame's source number must be the peer's, once the peer has given one.
bool from_known_peer(uint16_t peer_call, uint16_t source) {
  return peer_call == 0 || source == peer_call;
}
// Bounds one pass: under a flood of datagrams the timers and queued voice still get their turn,
// and the rest waits in the socket for the next pass.
constexpr int kMaxDatagramsPerPass = 256;

// A call number in a header: 15 bits after the full-frame or retransmission flag.
uint16_t call_number_at(const uint8_t* data) {
  // Example: bytes 0x92 0x34 give (0x12 << 8) | 0x34 = 0x1234, call 4660; the top bit is dropped.
  // Both bytes must be present.
  return static_cast<uint16_t>(((data[0] & 0x7F) << 8) | data[1]);
}
}  // namespace

void Engine::transmit(const SocketAddress& to, const session::Datagram& datagram) {
  if (datagram.empty() || to.empty()) return;
  socket_.send_to(to, datagram.data(), datagram.size());
}

// False means only that the system would not send. CallAdapter then sets send_failed, and
// watch_network ends the call if its local address is really gone. Having nothing to send counts
// as success.
bool Engine::transmit_from(const SocketAddress& from, const SocketAddress& to,
                           const session::Datagram& datagram) {
  if (datagram.empty() || to.empty()) return true;
  return socket_.send_from(from, to, datagram.data(), datagram.size());
}

// Runs with the engine lock held. Input comes before the timers, so an answer already waiting in
// the socket is seen before a timer acts on its absence. The last settle collects calls that the
// timers ended.
void Engine::process(Millis now) {
  receive_datagrams(now);
  take_resolver_results(now);
  watch_network(now);
  send_queued_voice(now);
  run_timers(now);
  settle(now);
  if (media_idle_.exchange(false)) media_->rest_if_idle();
}

void Engine::receive_datagrams(Millis now) {
  uint8_t buffer[proto::kMaxDatagramSize];
  for (int n = 0; n < kMaxDatagramsPerPass; ++n) {
    SocketAddress from;
    bool truncated = false;
    auto size = socket_.receive_from(buffer, sizeof buffer, &from, &truncated);
    if (!size) return;
    if (truncated) continue;
    handle_datagram(from, buffer, *size, now);
    // Settled after each datagram, so a call this one ended has left its appearance before the
    // next datagram is routed.
    settle(now);
  }
}

void Engine::handle_datagram(const SocketAddress& from, const uint8_t* data, size_t size,
                             Millis now) {
  const proto::DatagramKind kind = proto::classify(data, size);
  // Video, trunk and unknown meta frames are not ours to play.
  if (kind != proto::DatagramKind::kFull && kind != proto::DatagramKind::kMini) return;
  // One lookup serves the decryption and the routing.
  Appearance* a = appearance_of(from, kind, data);
  // Declared out here because data may point into it until the frame has been decoded and handled.
  session::Datagram opened;
  if (a && a->call->encrypted()) {
    if (!a->call->open(data, size, opened, now)) return;  // the call has said why
    data = opened.data();
    size = opened.size();
  }
  if (kind == proto::DatagramKind::kFull) {
    if (auto f = proto::decode_full(data, size)) handle_full(from, a, *f, now);
    return;
  }
  if (!a) return;
  if (auto m = proto::decode_mini(data, size)) {
    // The stale check after a resume ends calls whose last_heard is older than the resume, so
    // voice counts as a sign of life too.
    a->last_heard = now;
    a->call->on_mini(*m, now);
  }
}

Engine::Appearance* Engine::appearance_of(const SocketAddress& from, proto::DatagramKind kind,
                                          const uint8_t* data) const {
  // A mini frame carries only the sender's call number; the 0 tells call_from to search by that.
  if (kind == proto::DatagramKind::kMini) return call_from(from, call_number_at(data), 0);
  const uint16_t dest = call_number_at(data + 2);
  if (dest == 0) return nullptr;  // a NEW or POKE: for no call yet, always in the clear
  return call_from(from, call_number_at(data), dest);
}

// With a destination, our own call number picks the call, and address and source must agree.
// Without one (mini frames), the peer's address and number pick it among live calls only, so late
// voice for an ended call is dropped.
Engine::Appearance* Engine::call_from(const SocketAddress& from, uint16_t source,
                                      uint16_t dest) const {
  if (dest == 0) {
    for (const auto& a : appearances_) {
      if (a->call && !a->call->ended() && a->peer == from &&
          a->call->peer_call_number() == source) {
        return a.get();
      }
    }
    return nullptr;
  }
  // Calls in closing_ are searched too: they have ended but still need the peer's answers to
  // finish.
  for (const auto* list : {&appearances_, &closing_}) {
    for (const auto& a : *list) {
      if (a->call && a->call->call_number() == dest && a->peer == from &&
          from_known_peer(a->call->peer_call_number(), source)) {
        return a.get();
      }
    }
  }
  return nullptr;
}

// The adapter keeps a reference to the appearance. That stays valid when settle moves the pointer
// to closing_, because the object itself never moves.
std::unique_ptr<Engine::Appearance> Engine::new_appearance(int index) {
  auto a = std::make_unique<Appearance>(index);
  a->adapter = std::make_unique<CallAdapter>(*this, *a);
  return a;
}

void Engine::handle_full(const SocketAddress& from, Appearance* a, const proto::FullFrame& f,
                         Millis now) {
  if (f.dest_call != 0) {
    if (a) {
      a->last_heard = now;
      a->call->on_frame(f, now);
      return;
    }
    for (auto& [id, entry] : registrations_) {
      if (entry->registration->call_number() == f.dest_call && entry->server == from &&
          from_known_peer(entry->registration->peer_call_number(), f.source_call)) {
        entry->registration->on_frame(f, now);
        return;
      }
    }
    return;  // for no call of ours: dropped, as servers do
  }
  // With no destination call, only a NEW or a POKE makes sense; other frames are dropped without
  // an answer.
  if (f.type != proto::frame_type::kIax) return;
  if (f.subclass == sub::kNew) {
    handle_new(from, f, now);
  } else if (f.subclass == sub::kPoke) {
    answer_poke(from, f, now);
  }
}

void Engine::take_resolver_results(Millis now) {
  if (!resolver_) return;
  for (auto& result : resolver_->take_results()) {
    // Takes the first address that can be called, passing over IPv6 ones when the socket speaks
    // only IPv4.
    auto usable = std::find_if(result.addresses.begin(), result.addresses.end(),
                               [this](const SocketAddress& s) {
                                 return s.is_callable() && !(socket_.ipv4_only() && s.is_v6());
                               });
    const SocketAddress* found = result.ok && usable != result.addresses.end() ? &*usable : nullptr;
    for (auto& [id, entry] : registrations_) {
      // The request id must match as well, so the late result of a lookup that has since been
      // replaced is ignored.
      if (!entry->resolving || entry->request != result.id) continue;
      entry->resolving = false;
      // The name is remembered with its port unless a service lookup chose it: host "pbx" with
      // port 4570 is kept as "pbx:4570", apart from plain "pbx". A failed lookup may still give
      // the last known address here.
      const SocketAddress to =
          lookup_outcome(entry->server_name.host +
                             (entry->service ? "" : ":" + std::to_string(entry->server_name.port)),
                         result, found, now);
      if (!to.empty()) {
        entry->server = to;
        note_registration_route(*entry);
        entry->registration->address_ready(now);
      } else {
        entry->registration->address_failed(now);
      }
    }
    for (auto& a : appearances_) {
      if (!a->resolving || a->request != result.id) continue;
      const SocketAddress to = lookup_outcome(
          result.host + (a->service ? "" : ":" + std::to_string(a->port)), result, found, now);
      if (!to.empty()) {
        if (!start_outgoing(a->index, to, now)) emit_state(a->index);
      } else {
        // Cleared before the state is sent out, so the appearance no longer counts as busy.
        a->resolving = false;
        text(IAXC_TEXT_TYPE_ERROR, a->index,
             result.ok ? "Cannot call " + result.host + ": it names no address a call can go to"
                       : "host not found: " + result.host);
        emit_state(a->index);
      }
    }
  }
}

// Takes only the voice lock, not the engine lock, and copies the data, so the caller may reuse its
// buffer at once. The wake makes the sleeping engine thread send it.
void Engine::queue_voice(int call, int format, const uint8_t* data, size_t size, bool cng) {
  {
    std::lock_guard<std::mutex> g(voice_mutex_);
    if (voice_queue_.size() >= kVoiceQueueLimit) voice_queue_.erase(voice_queue_.begin());
    voice_queue_.push_back(QueuedVoice{call, format, cng, std::vector<uint8_t>(data, data + size)});
  }
  socket_.wake();
}

void Engine::send_queued_voice(Millis now) {
  std::vector<QueuedVoice> queued;
  {
    std::lock_guard<std::mutex> g(voice_mutex_);
    // Swapped out under the lock and sent after it, so queue_voice never waits for encoding or the
    // network.
    queued.swap(voice_queue_);
  }
  for (const QueuedVoice& v : queued) {
    if (session::Call* call = call_at(v.call)) {
      call->send_voice(v.format, v.data.data(), v.data.size(), v.cng, now);
    }
  }
}

void Engine::run_timers(Millis now) {
  for (auto& a : appearances_) {
    if (a->call) a->call->poll(now);
  }
  for (auto& a : closing_) a->call->poll(now);
  for (auto it = registrations_.begin(); it != registrations_.end();) {
    RegistrationEntry& entry = *it->second;
    entry.registration->poll(now);
    // The resolving flag keeps a registration from starting a second lookup while one is under
    // way.
    if (entry.registration->state() == session::Registration::State::kResolve && !entry.resolving) {
      start_resolve(entry);
    }
    if (entry.registration->done()) {
      it = registrations_.erase(it);
    } else {
      ++it;
    }
  }
  call_numbers_.expire(now);
}

// Moves each ended call to closing_, where it can finish its exchange with the peer, and puts a
// fresh appearance in its place. What a redirect needs is taken out first, since slot is empty
// after the move.
void Engine::settle(Millis now) {
  for (auto& slot : appearances_) {
    if (!slot->call || !slot->call->ended()) continue;
    const int i = slot->index;
    media_->call_end(i);
    auto redirect = std::move(slot->redirect);
    session::OutgoingRequest request = slot->pending;
    const SocketAddress peer = slot->peer;
    const int redirects = slot->redirects;
    const int registration = slot->call->outgoing() ? -1 : slot->registration;
    // From here the adapter passes on no more state, voice or statistics for the old call, which
    // would otherwise land on the new one.
    slot->index = -1;
    closing_.push_back(std::move(slot));
    slot = new_appearance(i);
    slot->registration = registration;  // still asked for after the end
    // Five redirects are followed, with the count going from 0 to 5. The sixth finds redirects at
    // 5 and is refused, and the message says 6.
    if (redirect && redirects >= kMaxRedirects) {
      text(IAXC_TEXT_TYPE_ERROR, i,
           "Call failed: the server sent it elsewhere " + std::to_string(redirects + 1) +
               " times in a row; not following any more");
    } else if (redirect) {
      // Same server and account, the number the server named.
      request.target.number = redirect->first;
      request.target.context = redirect->second;
      // Example: "user@host/100" sent to 200 in context "sales" becomes "user@host/200@sales".
      // Without a slash, rfind gives npos and the whole string is kept in front.
      request.dial = request.dial.substr(0, request.dial.rfind('/')) + "/" + redirect->first +
                     (redirect->second.empty() ? "" : "@" + redirect->second);
      slot->pending = request;
      slot->redirects = redirects + 1;
      start_outgoing(i, peer, now);
    }
    emit_state(i);
    conference_leave(i);  // the others go on
  }
  closing_.erase(std::remove_if(closing_.begin(), closing_.end(),
                                [](const auto& a) { return a->call->finished(); }),
                 closing_.end());
}

Millis Engine::next_wake() const {
  Millis wake = session::kNever;
  for (const auto& a : appearances_) {
    if (a->call) wake = std::min(wake, a->call->next_wake());
  }
  for (const auto& a : closing_) wake = std::min(wake, a->call->next_wake());
  wake = std::min(wake, network_wake());
  for (const auto& [id, entry] : registrations_) {
    wake = std::min(wake, entry->registration->next_wake());
    if (entry->registration->state() == session::Registration::State::kResolve &&
        !entry->resolving) {
      // A registration waiting for a lookup that has not started needs a pass at once, since
      // run_timers starts it.
      wake = 0;
    }
  }
  return wake;
}

}  // namespace kalvane::api
