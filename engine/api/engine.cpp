#include "api/engine.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "protocol/frame.h"
#include "session/causes.h"
#include "session/dial_string.h"
#include "session/formats.h"
#include "transport/address.h"

namespace kalvane::api {

namespace sub = proto::iax_subclass;
using transport::SocketAddress;

namespace {
constexpr size_t kMaxField = 255;
constexpr Millis kCallNumberQuarantine = 60000;
constexpr size_t kVoiceQueueLimit = 50;
constexpr int kMaxDatagramsPerPass = 256;
}  // namespace

Millis monotonic_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------------------

struct Engine::Appearance {
  explicit Appearance(int i) : index(i) {}
  int index;  // -1 once the call has left its appearance
  std::unique_ptr<CallAdapter> adapter;
  std::unique_ptr<session::Call> call;
  SocketAddress peer;
  // An outgoing call waiting for its host's address.
  bool resolving = false;
  transport::Resolver::RequestId request = 0;
  session::OutgoingRequest pending;
  uint16_t port = transport::kDefaultPort;
  bool quelched = false;
  // Set when the server sent this call elsewhere: number and context.
  std::optional<std::pair<std::string, std::string>> redirect;

  bool busy() const { return resolving || (call && !call->ended()); }
};

struct Engine::RegistrationEntry {
  int id = 0;
  std::unique_ptr<RegistrationAdapter> adapter;
  std::unique_ptr<session::Registration> registration;
  transport::HostPort server_name;
  SocketAddress server;
  bool resolving = false;
  transport::Resolver::RequestId request = 0;
};

class Engine::CallAdapter : public session::CallListener {
 public:
  CallAdapter(Engine& engine, Appearance& appearance) : engine_(engine), a_(appearance) {}
  void transmit(const session::Datagram& d) override { engine_.transmit(a_.peer, d); }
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
  void netstat(const iaxc_ev_netstats& stats) override {
    if (a_.index < 0) return;
    iaxc_event e{};
    e.type = IAXC_EVENT_NETSTAT;
    e.ev.netstats = stats;
    e.ev.netstats.callNo = a_.index;
    engine_.events_.push(e);
  }
  media::ReceiveStats receive_stats() override {
    return a_.index >= 0 ? engine_.media().stats(a_.index) : media::ReceiveStats{};
  }
  void ended() override {}  // settle() notices and frees the appearance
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
    engine_.events_.push(e);
  }
  void text(int type, const std::string& message) override { engine_.text(type, -1, message); }
  uint16_t new_call_number() override { return engine_.new_call_number(); }

 private:
  Engine& engine_;
  RegistrationEntry& r_;
};

// ---------------------------------------------------------------------------

Engine::Engine(EventQueue& events, int calls) : events_(events), random_(std::random_device{}()) {
  media::MediaEngine::Hooks hooks;
  hooks.send_voice = [this](int call, int format, const uint8_t* data, size_t size, bool cng) {
    queue_voice(call, format, data, size, cng);
  };
  hooks.levels = [this](float in, float out) {
    iaxc_event e{};
    e.type = IAXC_EVENT_LEVELS;
    e.ev.levels.input = in;
    e.ev.levels.output = out;
    events_.push(e);
    socket_.wake();
  };
  hooks.text = [this](const char* message) {
    events_.push(text_event(IAXC_TEXT_TYPE_NOTICE, -1, message ? message : ""));
    socket_.wake();
  };
  media_ = std::make_unique<media::MediaEngine>(std::move(hooks));
  allowed_formats_ = media::MediaEngine::supported_formats() & ~IAXC_FORMAT_ILBC;
  preferred_format_ = session::best_format(allowed_formats_);
  for (int i = 0; i < calls; ++i) {
    appearances_.push_back(std::make_unique<Appearance>(i));
    appearances_.back()->adapter = std::make_unique<CallAdapter>(*this, *appearances_.back());
  }
}

Engine::~Engine() = default;

int Engine::open(int audio_mode, int preferred_port) {
  transport::UdpSocket::Options options;
  options.preferred_port = static_cast<uint16_t>(preferred_port);
  options.allow_fallback = true;
  std::string error;
  if (!socket_.open(options, &error)) {
    text(IAXC_TEXT_TYPE_FATALERROR, -1, "Cannot open the UDP socket: " + error);
    return -1;
  }
  if (socket_.fell_back()) {
    text(IAXC_TEXT_TYPE_NOTICE, -1,
         "UDP port " + std::to_string(preferred_port) + " is in use; using port " +
             std::to_string(socket_.local_port()));
  }
  resolver_ = std::make_unique<transport::Resolver>([this] { socket_.wake(); });
  if (media_->open(audio_mode) != 0) {
    text(IAXC_TEXT_TYPE_FATALERROR, -1, "Cannot open the audio");
    return -1;
  }
  media_->select(selected_);
  return 0;
}

// --- events ----------------------------------------------------------------

void Engine::text(int type, int call, const std::string& message) {
  events_.push(text_event(type, call, message));
}

void Engine::emit_state(int i) {
  const Appearance& a = *appearances_[static_cast<size_t>(i)];
  iaxc_event e{};
  e.type = IAXC_EVENT_STATE;
  iaxc_ev_call_state& s = e.ev.call;
  s.callNo = i;
  if (a.resolving) {
    s.state = IAXC_CALL_STATE_ACTIVE | IAXC_CALL_STATE_OUTGOING;
    copy_text(s.remote, session::remote_of_dial_string(a.pending.dial));
    copy_text(s.remote_name, a.pending.dial);
    copy_text(s.local, a.pending.caller_name);
    copy_text(s.local_context, "default");
  } else if (a.call && !a.call->ended()) {
    s.state = a.call->state_flags();
    s.format = a.call->format();
    copy_text(s.remote, a.call->remote());
    copy_text(s.remote_name, a.call->remote_name());
    copy_text(s.local, a.call->local());
    copy_text(s.local_context, a.call->local_context());
  }
  if (i == selected_) s.state |= IAXC_CALL_STATE_SELECTED;
  events_.push(e);
}

// --- registrations ---------------------------------------------------------

int Engine::add_registration(const std::string& user, const std::string& password,
                             const std::string& host) {
  std::string error;
  auto server = transport::parse_host_port(host, &error);
  if (!server) {
    text(IAXC_TEXT_TYPE_ERROR, -1, "Cannot register " + user + "@" + host + ": " + error);
    return -1;
  }
  auto entry = std::make_unique<RegistrationEntry>();
  entry->id = next_registration_id_++;
  entry->server_name = *server;
  entry->adapter = std::make_unique<RegistrationAdapter>(*this, *entry);
  entry->registration = std::make_unique<session::Registration>(
      *entry->adapter, session::Account{user, password, host});
  const int id = entry->id;
  start_resolve(*entry);
  registrations_[id] = std::move(entry);
  socket_.wake();
  return id;
}

int Engine::release_registration(int id) {
  auto it = registrations_.find(id);
  if (it == registrations_.end()) return -1;
  RegistrationEntry& entry = *it->second;
  if (entry.resolving) resolver_->cancel(entry.request);
  entry.resolving = false;
  entry.registration->release(monotonic_ms());
  if (entry.registration->done()) registrations_.erase(it);
  socket_.wake();
  return 0;
}

void Engine::start_resolve(RegistrationEntry& entry) {
  const Millis now = monotonic_ms();
  if (auto numeric = SocketAddress::from_numeric(entry.server_name.host, entry.server_name.port)) {
    entry.server = *numeric;
    entry.registration->address_ready(now);
    return;
  }
  entry.resolving = true;
  entry.request = resolver_->resolve(entry.server_name.host, entry.server_name.port);
}

// --- calls -----------------------------------------------------------------

session::Call* Engine::call_at(int i) const {
  if (i < 0 || i >= static_cast<int>(appearances_.size())) return nullptr;
  const Appearance& a = *appearances_[static_cast<size_t>(i)];
  return a.call && !a.call->ended() ? a.call.get() : nullptr;
}

void Engine::set_caller_id(const std::string& name, const std::string& number) {
  caller_name_ = name.substr(0, kMaxField);
  caller_number_ = number.substr(0, kMaxField);
}

void Engine::set_formats(int preferred, int allowed) {
  const int usable = media::MediaEngine::supported_formats() & ~IAXC_FORMAT_ILBC;
  allowed_formats_ = allowed & usable;
  if (allowed_formats_ == 0) {
    allowed_formats_ = usable;
    text(IAXC_TEXT_TYPE_NOTICE, -1,
         "None of the allowed codecs is available; offering every codec this engine has");
  }
  preferred_format_ = (preferred & allowed_formats_)
                          ? (preferred & allowed_formats_ & -(preferred & allowed_formats_))
                          : 0;
}

int Engine::find_free_appearance() const {
  if (selected_ >= 0 && !appearances_[static_cast<size_t>(selected_)]->busy()) return selected_;
  for (size_t i = 0; i < appearances_.size(); ++i) {
    if (!appearances_[i]->busy()) return static_cast<int>(i);
  }
  return -1;
}

int Engine::place_call(const std::string& dial) {
  if (dial.empty()) return -1;
  if (dial.size() > kMaxField) {
    text(IAXC_TEXT_TYPE_ERROR, -1, "Cannot call: the dial string is longer than 255 characters");
    return -1;
  }
  auto target = session::parse_dial_string(dial);
  if (!target) {
    text(IAXC_TEXT_TYPE_ERROR, -1, "Cannot call: the dial string names no host");
    return -1;
  }
  std::string error;
  auto host = transport::parse_host_port(target->host, &error);
  if (!host) {
    text(IAXC_TEXT_TYPE_ERROR, -1, "Cannot call " + target->host + ": " + error);
    return -1;
  }
  const int i = find_free_appearance();
  if (i < 0) {
    text(IAXC_TEXT_TYPE_STATUS, -1, "No free call appearances");
    return -1;
  }
  Appearance& a = *appearances_[static_cast<size_t>(i)];
  a.pending = session::OutgoingRequest{};
  a.pending.dial = dial;
  a.pending.target = *target;
  a.pending.caller_name = caller_name_;
  a.pending.caller_number = caller_number_;
  a.pending.capability = allowed_formats_;
  a.pending.preferred = preferred_format_;
  a.port = host->port;
  a.quelched = false;
  if (auto numeric = SocketAddress::from_numeric(host->host, host->port)) {
    start_outgoing(i, *numeric, monotonic_ms());
  } else {
    a.resolving = true;
    a.request = resolver_->resolve(host->host, host->port);
  }
  const int old = selected_;
  selected_ = i;
  media_->select(i);
  if (old >= 0 && old != i) emit_state(old);
  emit_state(i);
  socket_.wake();
  return i;
}

void Engine::start_outgoing(int i, const SocketAddress& to, Millis now) {
  Appearance& a = *appearances_[static_cast<size_t>(i)];
  a.resolving = false;
  a.peer = to;
  a.call = session::Call::place(*a.adapter, new_call_number(), a.pending, now);
}

void Engine::answer(int i) {
  session::Call* call = call_at(i);
  if (!call || !call->ringing_in()) return;
  select(i);
}

void Engine::reject_selected() {
  // Only a call still ringing here can be refused; an answered one is hung up.
  if (session::Call* call = call_at(selected_); call && call->ringing_in()) {
    call->reject(monotonic_ms());
    settle(monotonic_ms());
  }
}

int Engine::select(int i) {
  if (i < -1 || i >= static_cast<int>(appearances_.size())) return -1;
  const int old = selected_;
  selected_ = i;
  media_->select(i);
  if (session::Call* call = call_at(i); call && call->ringing_in()) call->answer(monotonic_ms());
  if (old >= 0 && old != i) emit_state(old);
  if (i >= 0) emit_state(i);
  return 0;
}

void Engine::hang_up_selected() {
  Appearance* a = selected_ >= 0 ? appearances_[static_cast<size_t>(selected_)].get() : nullptr;
  if (!a) return;
  if (a->resolving) {
    resolver_->cancel(a->request);
    a->resolving = false;
    emit_state(selected_);
    return;
  }
  if (a->call && !a->call->ended()) {
    a->call->hangup(monotonic_ms());
    settle(monotonic_ms());
  }
}

int Engine::quelch(int i, bool music_on_hold) {
  session::Call* call = call_at(i);
  if (!call) return -1;
  call->quelch(music_on_hold, monotonic_ms());
  appearances_[static_cast<size_t>(i)]->quelched = true;
  media_->quelch(i, true);
  return 0;
}

int Engine::unquelch(int i) {
  session::Call* call = call_at(i);
  if (!call) return -1;
  Appearance& a = *appearances_[static_cast<size_t>(i)];
  if (a.quelched) call->unquelch(monotonic_ms());
  a.quelched = false;
  media_->quelch(i, false);
  return 0;
}

int Engine::blind_transfer(int i, const std::string& number) {
  session::Call* call = call_at(i);
  if (!call || number.empty()) return -1;
  call->transfer(number.substr(0, kMaxField), monotonic_ms());
  return 0;
}

void Engine::send_dtmf(char digit) {
  if (session::Call* call = call_at(selected_)) call->send_dtmf(digit, monotonic_ms());
}

void Engine::hang_up_all() {
  const Millis now = monotonic_ms();
  for (auto& a : appearances_) {
    if (a->resolving) {
      resolver_->cancel(a->request);
      a->resolving = false;
      emit_state(a->index);
    }
    if (a->call && !a->call->ended()) a->call->hangup(now);
  }
  for (auto& [id, entry] : registrations_) {
    if (entry->resolving) resolver_->cancel(entry->request);
    entry->resolving = false;
    entry->registration->release(now);
  }
  settle(now);
}

bool Engine::idle() const {
  if (!registrations_.empty() || !closing_.empty()) return false;
  return std::none_of(appearances_.begin(), appearances_.end(),
                      [](const auto& a) { return a->busy(); });
}

// --- call numbers ----------------------------------------------------------

bool Engine::call_number_in_use(uint16_t n) const {
  for (const auto& a : appearances_) {
    if (a->call && a->call->call_number() == n) return true;
  }
  for (const auto& a : closing_) {
    if (a->call && a->call->call_number() == n) return true;
  }
  for (const auto& [id, entry] : registrations_) {
    if (entry->registration->call_number() == n) return true;
  }
  for (const auto& [number, when] : retired_numbers_) {
    if (number == n) return true;
  }
  return false;
}

uint16_t Engine::new_call_number() {
  // Random, never 0 or 1 (1 is what servers answer from when they keep no
  // state), and not reused within a minute: a stale call on the server with
  // the same number would swallow the new one.
  std::uniform_int_distribution<int> pick(2, proto::kMaxCallNumber);
  uint16_t n;
  do {
    n = static_cast<uint16_t>(pick(random_));
  } while (call_number_in_use(n));
  retired_numbers_.emplace_back(n, monotonic_ms());
  return n;
}

// --- processing ------------------------------------------------------------

void Engine::transmit(const SocketAddress& to, const session::Datagram& datagram) {
  if (datagram.empty() || to.empty()) return;
  socket_.send_to(to, datagram.data(), datagram.size());
}

void Engine::process(Millis now) {
  receive_datagrams(now);
  take_resolver_results(now);
  send_queued_voice(now);
  run_timers(now);
  settle(now);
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
    settle(now);
  }
}

void Engine::handle_datagram(const SocketAddress& from, const uint8_t* data, size_t size,
                             Millis now) {
  switch (proto::classify(data, size)) {
    case proto::DatagramKind::kFull:
      if (auto f = proto::decode_full(data, size)) handle_full(from, *f, now);
      return;
    case proto::DatagramKind::kMini:
      if (auto m = proto::decode_mini(data, size)) {
        for (auto& a : appearances_) {
          if (a->call && !a->call->ended() && a->peer == from &&
              a->call->peer_call_number() == m->source_call) {
            a->call->on_mini(*m, now);
            return;
          }
        }
      }
      return;
    default:
      return;  // video, trunk and unknown meta frames are not ours to play
  }
}

void Engine::handle_full(const SocketAddress& from, const proto::FullFrame& f, Millis now) {
  if (f.dest_call != 0) {
    for (auto* list : {&appearances_, &closing_}) {
      for (auto& a : *list) {
        if (a->call && a->call->call_number() == f.dest_call && a->peer == from) {
          a->call->on_frame(f, now);
          return;
        }
      }
    }
    for (auto& [id, entry] : registrations_) {
      if (entry->registration->call_number() == f.dest_call && entry->server == from) {
        entry->registration->on_frame(f, now);
        return;
      }
    }
    return;  // for no call of ours: dropped, as servers do
  }
  if (f.type != proto::frame_type::kIax) return;
  if (f.subclass == sub::kNew) {
    handle_new(from, f, now);
  } else if (f.subclass == sub::kPoke) {
    answer_poke(from, f);
  }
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
  int free = -1;
  for (size_t i = 0; i < appearances_.size(); ++i) {
    if (!appearances_[i]->busy()) {
      free = static_cast<int>(i);
      break;
    }
  }
  if (free < 0) {
    auto a = std::make_unique<Appearance>(-1);
    a->adapter = std::make_unique<CallAdapter>(*this, *a);
    a->peer = from;
    a->call = session::Call::refuse(*a->adapter, new_call_number(), f, "No free call appearances",
                                    session::cause::kUserBusy, now);
    text(IAXC_TEXT_TYPE_NOTICE, -1,
         "Incoming call from " + a->call->remote_name() + " <" + a->call->remote() +
             "> refused: no free call appearance");
    closing_.push_back(std::move(a));
    return;
  }
  Appearance& a = *appearances_[static_cast<size_t>(free)];
  a.peer = from;
  a.quelched = false;
  a.call = session::Call::take(*a.adapter, new_call_number(), f,
                               session::CodecChoice{allowed_formats_, preferred_format_}, now);
  if (!a.call->ended()) emit_state(free);
}

void Engine::answer_poke(const SocketAddress& from, const proto::FullFrame& f) {
  proto::FullFrame pong;
  pong.source_call = 1;
  pong.dest_call = f.source_call;
  pong.timestamp = f.timestamp;
  pong.oseqno = 0;
  pong.iseqno = 1;
  pong.type = proto::frame_type::kIax;
  pong.subclass = sub::kPong;
  transmit(from, proto::encode_full(pong));
}

void Engine::take_resolver_results(Millis now) {
  if (!resolver_) return;
  for (auto& result : resolver_->take_results()) {
    auto usable = std::find_if(
        result.addresses.begin(), result.addresses.end(),
        [this](const SocketAddress& s) { return !(socket_.ipv4_only() && s.is_v6()); });
    const bool ok = result.ok && usable != result.addresses.end();
    for (auto& [id, entry] : registrations_) {
      if (!entry->resolving || entry->request != result.id) continue;
      entry->resolving = false;
      if (ok) {
        entry->server = *usable;
        entry->registration->address_ready(now);
      } else {
        entry->registration->address_failed(now);
      }
    }
    for (auto& a : appearances_) {
      if (!a->resolving || a->request != result.id) continue;
      if (ok) {
        start_outgoing(a->index, *usable, now);
      } else {
        a->resolving = false;
        text(IAXC_TEXT_TYPE_ERROR, a->index, "host not found: " + result.host);
        emit_state(a->index);
      }
    }
  }
}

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
    if (entry.registration->state() == session::Registration::State::kResolve && !entry.resolving) {
      start_resolve(entry);
    }
    if (entry.registration->done()) {
      it = registrations_.erase(it);
    } else {
      ++it;
    }
  }
  retired_numbers_.erase(
      std::remove_if(retired_numbers_.begin(), retired_numbers_.end(),
                     [now](const auto& r) { return now - r.second > kCallNumberQuarantine; }),
      retired_numbers_.end());
}

void Engine::settle(Millis now) {
  for (auto& slot : appearances_) {
    if (!slot->call || !slot->call->ended()) continue;
    const int i = slot->index;
    media_->call_end(i);
    auto redirect = std::move(slot->redirect);
    session::OutgoingRequest request = slot->pending;
    const SocketAddress peer = slot->peer;
    slot->index = -1;
    closing_.push_back(std::move(slot));
    slot = std::make_unique<Appearance>(i);
    slot->adapter = std::make_unique<CallAdapter>(*this, *slot);
    if (redirect) {
      // Same server and account, the number the server named.
      request.target.number = redirect->first;
      request.target.context = redirect->second;
      request.dial = request.dial.substr(0, request.dial.rfind('/')) + "/" + redirect->first +
                     (redirect->second.empty() ? "" : "@" + redirect->second);
      slot->pending = request;
      start_outgoing(i, peer, now);
    }
    emit_state(i);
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
  for (const auto& [id, entry] : registrations_) {
    wake = std::min(wake, entry->registration->next_wake());
    if (entry->registration->state() == session::Registration::State::kResolve &&
        !entry->resolving) {
      wake = 0;
    }
  }
  return wake;
}

}  // namespace kalvane::api
