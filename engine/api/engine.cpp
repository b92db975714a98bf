// The engine's operations behind the C interface: set-up, registrations,
// calls and the appearances they live on.
#include "api/engine.h"

#include <algorithm>
#include <limits>
#include <string>

#include "api/engine_parts.h"
#include "audio/audio_driver.h"
#include "iaxc.h"
#include "media/codec.h"
#include "protocol/aes.h"
#include "protocol/text.h"
#include "session/dial_string.h"
#include "session/formats.h"
#include "transport/local_address.h"

namespace kalvane::api {

namespace {

// Made anew for each engine from four random draws written out as decimal text.
std::string random_secret() {
  std::random_device device;
  std::string secret;
  for (int i = 0; i < 4; ++i) secret += std::to_string(device());
  return secret;
}

// A format's codec name for a message; its number when it has no codec.
std::string codec_label(int format) {
  if (const media::CodecInfo* codec = media::find_codec(format)) return codec->name;
  return "format " + std::to_string(format);
}
}  // namespace

// Gives the wait in the form poll() takes: -1 for no limit, 0 for work already due, otherwise
// milliseconds. With next at 1500 and now at 1200 it is 300. A wait too long for an int is capped.
int poll_timeout(Millis next, Millis now) {
  if (next == session::kNever) return -1;
  if (next <= now) return 0;
  return static_cast<int>(std::min<Millis>(next - now, std::numeric_limits<int>::max()));
}

Engine::Engine(EventQueue& events, int calls)
    : events_(events), call_numbers_(std::random_device{}()), admission_(random_secret()) {
  proto::crypto_init();
  // The levels, text, device and idle hooks only leave an event or a flag behind and then wake the
  // socket, so whoever waits on it picks the news up.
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
  hooks.devices_changed = [this] {
    iaxc_event e{};
    e.type = IAXC_EVENT_AUDIO_DEVICES;
    events_.push(e);
    socket_.wake();
  };
  hooks.idle = [this] {
    media_idle_.store(true);
    socket_.wake();
  };
  media_ = std::make_unique<media::MediaEngine>(std::move(hooks), audio::drivers());
  // Until the program says otherwise: every codec, the best one preferred.
  allowed_formats_ = media::MediaEngine::supported_formats();
  preferred_format_ =
      session::preferred_format(session::best_format(allowed_formats_), allowed_formats_);
  // An appearance's number is its place in this list, and the rest of the engine indexes by it.
  for (int i = 0; i < calls; ++i) {
    appearances_.push_back(new_appearance(i));
  }
}

Engine::~Engine() = default;

int Engine::audio_devices(iaxc_audio_device** devs, int* count, int* input, int* output,
                          int* ring) {
  // Filled aside first, so that a failed query leaves the previous list, and the pointers handed
  // out from it, intact.
  std::vector<sound::Device> now;
  if (media_->devices_get(&now, input, output, ring) != 0) return -1;
  devices_ = std::move(now);
  // A driver's names come from the sound server or the hardware.
  for (sound::Device& d : devices_) d.name = proto::clean_text(d.name);
  // The entries point into the strings of devices_, so the names must be cleaned before this. The
  // caller's pointers hold until the next successful call replaces both lists.
  device_list_.clear();
  for (size_t i = 0; i < devices_.size(); ++i)
    device_list_.push_back(
        {devices_[i].name.c_str(), devices_[i].capabilities, static_cast<int>(i)});
  *devs = device_list_.data();
  *count = static_cast<int>(device_list_.size());
  return 0;
}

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
  // Created once the socket is open, because a finished lookup wakes the socket to have its answer
  // collected.
  resolver_ = std::make_unique<transport::Resolver>([this] { socket_.wake(); });
  start_watches();
  if (media_->open(audio_mode) != 0) {
    text(IAXC_TEXT_TYPE_FATALERROR, -1, "Cannot open the audio");
    return -1;
  }
  // Passes on the current selection, which the newly opened audio has not been told about.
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
  // During a name lookup there is no call to ask yet, so the details come from the pending request
  // and the appearance already reports as active and outgoing.
  if (a.resolving) {
    s.state = IAXC_CALL_STATE_ACTIVE | IAXC_CALL_STATE_OUTGOING;
    copy_text(s.remote, session::remote_of_dial_string(a.pending.dial));
    copy_text(s.remote_name, session::shown_dial_string(a.pending.dial));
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
  if (in_conference(i)) s.state |= IAXC_CALL_STATE_CONFERENCE;
  if (a.quelched && s.state != IAXC_CALL_STATE_FREE) s.state |= IAXC_CALL_STATE_HELD;
  // An appearance with neither a lookup nor a live call keeps the zeroed fields, so its remote and
  // local names go out empty.
  events_.push(e);
}

// --- registrations ---------------------------------------------------------

int Engine::add_registration(const std::string& user, const std::string& password,
                             const std::string& host) {
  std::string error;
  // Port 0: none given, so an SRV record may name one.
  auto server = transport::parse_host_port(host, &error, 0);
  if (!server) {
    text(IAXC_TEXT_TYPE_ERROR, -1, "Cannot register " + user + "@" + host + ": " + error);
    return -1;
  }
  auto entry = std::make_unique<RegistrationEntry>();
  entry->id = next_registration_id_++;
  // Noted before the default port is filled in, since afterwards a missing port could not be told
  // from a given one.
  entry->service = server->port == 0;
  if (entry->service) server->port = transport::kDefaultPort;
  entry->server_name = *server;
  // The adapter is given a reference to the entry. The entry lives on the heap, so that reference
  // stays good when the pointer moves into the map below.
  entry->adapter = std::make_unique<RegistrationAdapter>(*this, *entry);
  entry->registration = std::make_unique<session::Registration>(
      *entry->adapter,
      session::Account{user, password, host, !security_for(user, host).plaintext_allowed()});
  const int id = entry->id;
  // A numeric host makes the registration's address ready within this call; a name only starts a
  // lookup.
  start_resolve(*entry);
  registrations_[id] = std::move(entry);
  socket_.wake();
  return id;
}

int Engine::release_registration(int id) {
  auto it = registrations_.find(id);
  if (it == registrations_.end()) return -1;
  RegistrationEntry& entry = *it->second;
  // Cancelled so that a late answer does not bring a released registration back to life.
  if (entry.resolving) resolver_->cancel(entry.request);
  entry.resolving = false;
  entry.registration->release(monotonic_ms());
  // A registration that is not done stays in the map to finish its release, and idle() reports
  // false until it has gone.
  if (entry.registration->done()) registrations_.erase(it);
  socket_.wake();
  return 0;
}

void Engine::start_resolve(RegistrationEntry& entry) {
  const Millis now = monotonic_ms();
  // A numeric address needs no lookup, so the registration can go ahead at once.
  if (auto numeric = SocketAddress::from_numeric(entry.server_name.host, entry.server_name.port)) {
    entry.server = *numeric;
    note_registration_route(entry);
    entry.registration->address_ready(now);
    return;
  }
  entry.resolving = true;
  entry.request = resolver_->resolve(entry.server_name.host, entry.server_name.port, entry.service);
}

// --- calls -----------------------------------------------------------------

session::Call* Engine::call_at(int i) const {
  // The range check lets callers pass selected_ even when it is -1. An ended call counts as no
  // call, so a non-null result is still live.
  if (i < 0 || i >= static_cast<int>(appearances_.size())) return nullptr;
  const Appearance& a = *appearances_[static_cast<size_t>(i)];
  return a.call && !a.call->ended() ? a.call.get() : nullptr;
}

void Engine::set_caller_id(const std::string& name, const std::string& number) {
  caller_name_ = name.substr(0, IAXC_MAX_FIELD);
  caller_number_ = number.substr(0, IAXC_MAX_FIELD);
}

void Engine::set_formats(int preferred, int allowed) {
  const int codable = media::MediaEngine::supported_formats();
  // Settled before the preference below, which has to be chosen from the formats actually on
  // offer.
  allowed_formats_ = session::usable_formats(allowed, codable);
  if ((allowed & codable) == 0) {
    text(IAXC_TEXT_TYPE_NOTICE, -1,
         "None of the allowed codecs is available; offering every codec this engine has");
  }
  preferred_format_ = session::preferred_format(preferred, allowed_formats_);
  if (preferred && (preferred & allowed_formats_) == 0) {
    // With preferred 4 and codable 6 the engine can code the format, so the allowed set is what
    // leaves it out; with codable 2 the engine itself lacks it.
    const std::string why = (preferred & codable) ? "is not among the allowed codecs"
                                                  : "is not one this engine can code";
    text(IAXC_TEXT_TYPE_NOTICE, -1,
         "The preferred codec (" + codec_label(preferred) + ") " + why + "; " +
             codec_label(preferred_format_) + " is preferred instead");
  }
}

int Engine::find_free_appearance() const {
  // The selected appearance is tried first, so a new call stays on the line in use when that line
  // is free.
  if (selected_ >= 0 && !appearances_[static_cast<size_t>(selected_)]->busy()) return selected_;
  for (size_t i = 0; i < appearances_.size(); ++i) {
    if (!appearances_[i]->busy()) return static_cast<int>(i);
  }
  return -1;
}

int Engine::place_call(const std::string& dial) {
  if (dial.empty()) return -1;
  // Refused rather than cut like the caller ID, because a shortened dial string could name another
  // target.
  if (dial.size() > IAXC_MAX_FIELD) {
    text(IAXC_TEXT_TYPE_ERROR, -1,
         "Cannot call: the dial string is longer than " + std::to_string(IAXC_MAX_FIELD) +
             " characters");
    return -1;
  }
  auto target = session::parse_dial_string(dial);
  if (!target) {
    text(IAXC_TEXT_TYPE_ERROR, -1, "Cannot call: the dial string names no host");
    return -1;
  }
  std::string error;
  auto host = transport::parse_host_port(target->host, &error, 0);
  if (!host) {
    text(IAXC_TEXT_TYPE_ERROR, -1, "Cannot call " + target->host + ": " + error);
    return -1;
  }
  // Looked for only once the dial string and host have parsed, so a malformed one leaves the
  // appearances untouched.
  const int i = find_free_appearance();
  if (i < 0) {
    text(IAXC_TEXT_TYPE_STATUS, -1, "No free call appearances");
    return -1;
  }
  Appearance& a = *appearances_[static_cast<size_t>(i)];
  // Caller ID, formats and security are copied now, so changing the settings during a name lookup
  // does not alter this call.
  a.pending = session::OutgoingRequest{};
  a.pending.dial = dial;
  a.pending.target = *target;
  a.pending.caller_name = caller_name_;
  a.pending.caller_number = caller_number_;
  a.pending.capability = allowed_formats_;
  a.pending.preferred = preferred_format_;
  a.pending.security = security_for(target->user, target->host);
  a.service = host->port == 0;
  if (a.service) host->port = transport::kDefaultPort;
  a.port = host->port;
  a.quelched = false;
  // A numeric host can be checked and called straight away; a name gives nothing here and goes to
  // the resolver below.
  const auto numeric = SocketAddress::from_numeric(host->host, host->port);
  if (numeric && !numeric->is_callable()) {
    text(IAXC_TEXT_TYPE_ERROR, -1,
         "Cannot call " + target->host + ": no call can go to that address");
    return -1;
  }
  if (numeric) {
    if (!start_outgoing(i, *numeric, monotonic_ms())) return -1;
  } else {
    a.resolving = true;
    a.request = resolver_->resolve(host->host, host->port, a.service);
  }
  // The selection moves only after the call or its lookup has started, so a failed start leaves
  // the user's selection where it was.
  const int old = selected_;
  selected_ = i;
  media_->select(i);
  // The old appearance has lost its selected flag, so it is reported as well as the new one.
  if (old >= 0 && old != i) emit_state(old);
  emit_state(i);
  socket_.wake();
  return i;
}

bool Engine::start_outgoing(int i, const SocketAddress& to, Millis now) {
  Appearance& a = *appearances_[static_cast<size_t>(i)];
  a.resolving = false;
  a.peer = to;
  // Chosen now and kept: a call that changed its address midway would
  // no longer be recognised by the far end.
  a.local = transport::source_address_for(to).value_or(SocketAddress{});
  // An empty local address means no source was found for this destination, and the call is then
  // not pinned to one.
  a.pinned = !a.local.empty();
  a.send_failed = false;
  a.last_heard = now;
  const uint16_t number = new_call_number();
  // Zero means every number is live or in quarantine. Quarantine ends after 60 seconds, hence the
  // advice to wait a minute. The old call is dropped so that the appearance holds none.
  if (number == 0) {
    a.call.reset();
    text(IAXC_TEXT_TYPE_ERROR, i,
         "Cannot call: every call number is in use; try again in a minute");
    return false;
  }
  a.call = session::Call::place(*a.adapter, number, a.pending, now);
  remember_called_peer(to);  // it may call back
  return true;
}

void Engine::answer(int i) {
  session::Call* call = call_at(i);
  if (!call || !call->ringing_in()) return;
  // select() does the answering, as it picks up a ringing call; it also ends a conference this
  // call is not part of.
  select(i);
}

void Engine::reject_selected() {
  // Only a call still ringing here can be refused; an answered one is hung up.
  if (session::Call* call = call_at(selected_); call && call->ringing_in()) {
    call->reject(monotonic_ms());
    settle(monotonic_ms());
  }
}

void Engine::reject(int i, bool busy) {
  session::Call* call = call_at(i);
  if (!call || !call->ringing_in()) return;
  call->reject(monotonic_ms(), busy);
  settle(monotonic_ms());
}

int Engine::select(int i) {
  // -1 is accepted and means that nothing is selected.
  if (i < -1 || i >= static_cast<int>(appearances_.size())) return -1;
  // Choosing a leg keeps the conference going, while choosing anything else, -1 included, ends it
  // before the selection changes.
  if (!conference_.empty() && !in_conference(i)) end_conference();
  const int old = selected_;
  selected_ = i;
  media_->select(i);
  // Selecting a ringing call answers it, so callers must not select one merely to look at it.
  if (session::Call* call = call_at(i); call && call->ringing_in()) call->answer(monotonic_ms());
  if (old >= 0 && old != i) emit_state(old);
  if (i >= 0) emit_state(i);
  return 0;
}

void Engine::hang_up_selected() {
  Appearance* a = selected_ >= 0 ? appearances_[static_cast<size_t>(selected_)].get() : nullptr;
  if (!a) return;
  // While the name is being looked up there is no call to hang up; cancelling the request is
  // enough to free the appearance.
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
  // Set before the conference is left, so that the report sent from there already shows the call
  // as held.
  appearances_[static_cast<size_t>(i)]->quelched = true;
  media_->quelch(i, true);
  if (conference_leave(i) != 0) emit_state(i);  // leaving the conference reports it already
  return 0;
}

int Engine::unquelch(int i) {
  session::Call* call = call_at(i);
  if (!call) return -1;
  Appearance& a = *appearances_[static_cast<size_t>(i)];
  // The far end is told only if the call was held, whereas the media side is released in either
  // case.
  if (a.quelched) call->unquelch(monotonic_ms());
  const bool was_held = a.quelched;
  a.quelched = false;
  media_->quelch(i, false);
  if (was_held) emit_state(i);
  return 0;
}

// --- conference ------------------------------------------------------------

bool Engine::in_conference(int i) const {
  return std::find(conference_.begin(), conference_.end(), i) != conference_.end();
}

int Engine::conference_join(int i) {
  session::Call* joining = call_at(i);
  session::Call* current = call_at(selected_);
  auto answered = [](const session::Call* c) {
    return c && (c->state_flags() & IAXC_CALL_STATE_COMPLETE) != 0;
  };
  // Both calls must be answered and distinct; a ringing call or one still being placed cannot
  // join.
  if (i == selected_ || !answered(joining) || !answered(current)) return -1;
  // A held call is resumed first, so it does not enter the conference still quelched.
  if (appearances_[static_cast<size_t>(i)]->quelched) unquelch(i);
  // With 0 selected, joining 2 makes the list 0, 2; joining 3 later adds only 3, as 0 is already
  // there.
  for (int leg : {selected_, i})
    if (!in_conference(leg)) conference_.push_back(leg);
  media_->set_conference(conference_);
  for (int leg : conference_) emit_state(leg);
  return 0;
}

int Engine::conference_leave(int i) {
  if (!in_conference(i)) return -1;
  conference_.erase(std::find(conference_.begin(), conference_.end(), i));
  // One leg is no conference: when 0 leaves 0, 2 the list is emptied and 2 becomes the selected
  // ordinary call. Emptying comes first, so select() finds no conference to end.
  if (conference_.size() == 1) {
    const int last = conference_.front();
    conference_.clear();
    media_->set_conference(conference_);
    if (selected_ != last) select(last);
    emit_state(last);
  } else {
    media_->set_conference(conference_);
    // The next selection is taken from the remaining legs, so select() leaves the conference
    // standing.
    if (selected_ == i) select(conference_.front());
  }
  if (i >= 0 && i < static_cast<int>(appearances_.size())) emit_state(i);
  return 0;
}

void Engine::end_conference() {
  // The legs are kept aside because they are reported only after the list is empty; otherwise
  // emit_state would still flag them as in conference.
  const std::vector<int> legs = std::move(conference_);
  conference_.clear();
  media_->set_conference(conference_);
  for (int leg : legs) emit_state(leg);
}

// --- recording -------------------------------------------------------------

int Engine::record_start(int i, const std::string& path) {
  // Recording needs a live call; a failure to start is also reported as a text on that appearance.
  if (!call_at(i) || path.empty()) return -1;
  std::string error;
  if (media_->record_start(i, path, &error) == 0) return 0;
  text(IAXC_TEXT_TYPE_ERROR, i, error);
  return -1;
}

int Engine::record_stop(int i) { return call_at(i) ? media_->record_stop(i) : -1; }

bool Engine::recording(int i) const { return call_at(i) && media_->recording(i); }

int Engine::blind_transfer(int i, const std::string& number) {
  session::Call* call = call_at(i);
  if (!call || number.empty()) return -1;
  call->transfer(number.substr(0, IAXC_MAX_FIELD), monotonic_ms());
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
    // Registrations are released but not erased here, since erasing would upset the loop over the
    // map.
    entry->registration->release(now);
  }
  settle(now);
}

bool Engine::idle() const {
  // Calls still closing and registrations still being released count as work, so the engine is
  // idle only once they have gone.
  if (!registrations_.empty() || !closing_.empty()) return false;
  return std::none_of(appearances_.begin(), appearances_.end(),
                      [](const auto& a) { return a->busy(); });
}

// --- call numbers ----------------------------------------------------------

bool Engine::call_number_in_use(uint16_t n) const {
  // Appearances, closing calls and registrations draw on the same numbers, so a number is free
  // only when none of them holds it.
  for (const auto& a : appearances_) {
    if (a->call && a->call->call_number() == n) return true;
  }
  for (const auto& a : closing_) {
    if (a->call && a->call->call_number() == n) return true;
  }
  for (const auto& [id, entry] : registrations_) {
    if (entry->registration->call_number() == n) return true;
  }
  return false;
}

uint16_t Engine::new_call_number() {
  // The check covers numbers still held, however old; the quarantine inside take() covers those
  // handed out recently, even if already given up.
  return call_numbers_.take(monotonic_ms(), [this](uint16_t n) { return call_number_in_use(n); });
}

}  // namespace kalvane::api
