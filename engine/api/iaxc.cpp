// The C interface. One engine at a time behind one lock; the processing
// thread runs network and timers; events reach the callback through the
// EventQueue with no lock held. Nothing here lets an exception out.
#include "iaxc.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "api/engine.h"
#include "kalvane_version.h"
#include "media/sound_mixer.h"

using kalvane::api::Engine;
using kalvane::api::EventQueue;
using kalvane::api::monotonic_ms;

namespace {

constexpr const char* kVersion = "Kalvane IAX2 engine " KALVANE_VERSION;
constexpr long kShutdownGraceMs = 500;
// How long stopping waits for the processing thread, which is only ever
// between two short passes unless the program's callback blocks: a
// shutdown (and so the program's exit) must never hang on it.
constexpr auto kStopBound = std::chrono::seconds(5);

struct Global {
  std::mutex lock;  // the engine lock
  std::unique_ptr<Engine> engine;
  EventQueue events;
  std::thread processing;
  // The deadline the processing thread sleeps until (kNever: until woken);
  // written and read with the engine lock held.
  kalvane::api::Millis sleeping_until = kalvane::session::kNever;
  // The running processing thread's own flags: a thread left behind stuck
  // keeps its own, so a later thread's start never restarts it.
  struct Worker {
    std::atomic<bool> stop{false};
    std::mutex finished_lock;
    std::condition_variable finished_cv;
    bool finished = false;  // set by the thread as its last act
  };
  std::shared_ptr<Worker> worker;
  std::atomic<int> preferred_port{4569};
  std::atomic<bool> accept_direct{false};
  bool exit_hook = false;
};

Global& global() {
  static Global g;
  return g;
}

// Runs `body` with the engine lock held (when an engine exists), then
// delivers the events it caused on this thread.
template <typename Result, typename Body>
Result with_engine(Result fallback, Body body) {
  Global& g = global();
  Result result = fallback;
  try {
    std::lock_guard<std::mutex> guard(g.lock);
    if (g.engine) {
      result = body(*g.engine);
      // The processing thread sleeps until its last deadline: a call that
      // brought a timer forward must wake it.
      if (g.engine->next_wake() < g.sleeping_until) g.engine->socket().wake();
    }
  } catch (...) {
    result = fallback;
  }
  g.events.deliver();
  return result;
}

template <typename Body>
void with_engine_void(Body body) {
  with_engine<int>(0, [&](Engine& e) {
    body(e);
    return 0;
  });
}

bool field_ok(const char* s) { return s && std::strlen(s) <= IAXC_MAX_FIELD; }

void processing_passes(const Global::Worker& self);

void processing_loop(std::shared_ptr<Global::Worker> self) {
  processing_passes(*self);
  std::lock_guard<std::mutex> done(self->finished_lock);
  self->finished = true;
  self->finished_cv.notify_all();
}

void processing_passes(const Global::Worker& self) {
  Global& g = global();
  while (!self.stop.load()) {
    int wait = -1;
    kalvane::transport::UdpSocket* socket = nullptr;
    {
      std::lock_guard<std::mutex> guard(g.lock);
      if (!g.engine) break;
      socket = &g.engine->socket();
      g.sleeping_until = g.engine->next_wake();
      wait = kalvane::api::poll_timeout(g.sleeping_until, monotonic_ms());
    }
    // The socket lives as long as the engine, and the engine outlives this
    // thread: shutdown joins it first.
    socket->poll(wait);
    try {
      std::lock_guard<std::mutex> guard(g.lock);
      g.sleeping_until = 0;  // awake: nothing needs to wake it
      if (g.engine) g.engine->process(monotonic_ms());
    } catch (...) {
      // A fault in one pass must not end the engine's thread.
    }
    g.events.deliver();
  }
}

// Stops and joins the processing thread. False when called on that thread,
// or when the thread did not stop within kStopBound (its callback blocks):
// it is then left running, and the engine it uses is never freed.
bool stop_thread() {
  Global& g = global();
  std::thread thread;
  std::shared_ptr<Global::Worker> worker;
  {
    std::lock_guard<std::mutex> guard(g.lock);
    if (!g.processing.joinable()) return true;
    if (g.processing.get_id() == std::this_thread::get_id()) return false;
    thread = std::move(g.processing);
    worker = std::move(g.worker);
    worker->stop.store(true);
    if (g.engine) g.engine->socket().wake();
  }
  bool stopped;
  {
    std::unique_lock<std::mutex> done(worker->finished_lock);
    stopped = worker->finished_cv.wait_for(done, kStopBound, [&] { return worker->finished; });
  }
  if (!stopped) {
    thread.detach();
    return false;
  }
  thread.join();
  return true;
}

// An engine a stuck processing thread may still use: kept, reachable, for
// the rest of the process.
Engine* abandoned_engine = nullptr;

void shutdown_engine() {
  Global& g = global();
  bool on_own_thread = false;
  {
    std::lock_guard<std::mutex> guard(g.lock);
    on_own_thread = g.processing.joinable() && g.processing.get_id() == std::this_thread::get_id();
  }
  if (on_own_thread) return;  // from inside the callback on the engine thread
  if (!stop_thread()) {
    // The thread is stuck in the callback: nothing more can be sent, and
    // the engine must outlive it. Events to come are dropped.
    g.events.set_callback(nullptr);
    {
      std::lock_guard<std::mutex> guard(g.lock);
      abandoned_engine = g.engine.release();
    }
    // Its sound still stops: the audio thread is not the stuck one, and it
    // must not go on queueing events (the thread stuck in delivery only
    // delivers, it never touches the media).
    if (abandoned_engine) abandoned_engine->media().close();
    return;
  }
  std::unique_ptr<Engine> engine;
  {
    std::lock_guard<std::mutex> guard(g.lock);
    if (!g.engine) return;
    g.engine->hang_up_all();
  }
  // Give the hangups and releases a moment to be acknowledged (a call token
  // round trip included), without waiting on a server that is gone.
  const kalvane::api::Millis give_up = monotonic_ms() + kShutdownGraceMs;
  for (;;) {
    kalvane::transport::UdpSocket* socket;
    {
      std::lock_guard<std::mutex> guard(g.lock);
      if (!g.engine) return;  // another thread finished the shutdown
      g.engine->process(monotonic_ms());
      if (g.engine->idle() || monotonic_ms() >= give_up) {
        engine = std::move(g.engine);
        break;
      }
      socket = &g.engine->socket();
    }
    g.events.deliver();
    socket->poll(20);
  }
  g.events.deliver();
  engine->media().close();  // joins the audio thread: no engine lock held
  engine.reset();
  g.events.clear();
}

void at_exit() {
  // The program may end without shutting the engine down; its windows are
  // gone by then, so no event may reach the callback any more.
  global().events.set_callback(nullptr);
  shutdown_engine();
}

}  // namespace

extern "C" {

void iaxc_set_preferred_source_udp_port(int port) {
  if (port >= 0 && port <= 65535) global().preferred_port.store(port);
}

int iaxc_initialize(int audType, int nCalls) {
  Global& g = global();
  if (nCalls <= 0 || nCalls > IAXC_MAX_CALLS) return -1;
  if (audType != IAXC_AUDIO_SOUNDCARD && audType != IAXC_AUDIO_FILE) return -1;
  int result = -1;
  std::unique_ptr<Engine> failed;
  try {
    std::lock_guard<std::mutex> guard(g.lock);
    if (g.engine) return -1;
    auto engine = std::make_unique<Engine>(g.events, nCalls);
    engine->set_accept_direct_calls(g.accept_direct.load());
    if (engine->open(audType, g.preferred_port.load()) == 0) {
      g.engine = std::move(engine);
      result = 0;
      if (!g.exit_hook) g.exit_hook = std::atexit(at_exit) == 0;
    } else {
      failed = std::move(engine);
    }
  } catch (...) {
    result = -1;
  }
  if (failed) failed->media().close();
  g.events.deliver();
  return result;
}

int iaxc_local_udp_port(void) {
  return with_engine<int>(0, [](Engine& e) { return static_cast<int>(e.socket().local_port()); });
}

void iaxc_shutdown(void) {
  try {
    shutdown_engine();
  } catch (...) {
  }
}

void iaxc_set_event_callback(iaxc_event_callback_t func) {
  global().events.set_callback(func);
  // Hands over at once what was queued while no callback was set.
  global().events.deliver();
}

int iaxc_start_processing_thread(void) {
  Global& g = global();
  try {
    std::lock_guard<std::mutex> guard(g.lock);
    if (!g.engine) return -1;
    if (g.processing.joinable()) return 0;
    auto worker = std::make_shared<Global::Worker>();
    g.processing = std::thread(processing_loop, worker);
    g.worker = std::move(worker);
    return 0;
  } catch (...) {
    return -1;
  }
}

int iaxc_stop_processing_thread(void) {
  try {
    return stop_thread() ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

char* iaxc_version(char* ver) {
  if (!ver) return ver;
  std::strncpy(ver, kVersion, IAXC_MAX_FIELD);
  ver[IAXC_MAX_FIELD] = '\0';
  return ver;
}

void iaxc_millisleep(long ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int iaxc_register(const char* user, const char* pass, const char* host) {
  // User and password may be empty but not null; the host must have at least one character.
  if (!field_ok(user) || !field_ok(pass) || !field_ok(host) || !*host) return -1;
  return with_engine(-1, [&](Engine& e) { return e.add_registration(user, pass, host); });
}

int iaxc_set_account_security(const char* user, const char* pass, const char* host, int flags) {
  if (!field_ok(user) || !field_ok(host) || !*host || (pass && !field_ok(pass))) return -1;
  if ((flags & IAXC_ENCRYPTION_MASK) > IAXC_ENCRYPTION_REQUIRED) return -1;
  if (flags & ~(IAXC_ENCRYPTION_MASK | IAXC_SECURITY_NO_PLAINTEXT)) return -1;
  return with_engine(
      -1, [&](Engine& e) { return e.set_account_security(user, pass ? pass : "", host, flags); });
}

int iaxc_unregister(int id) {
  return with_engine(-1, [&](Engine& e) { return e.release_registration(id); });
}

void iaxc_set_callerid(const char* name, const char* number) {
  with_engine_void([&](Engine& e) { e.set_caller_id(name ? name : "", number ? number : ""); });
}

int iaxc_call(const char* num) {
  if (!num) return -1;
  return with_engine(-1, [&](Engine& e) { return e.place_call(num); });
}

void iaxc_answer_call(int callNo) {
  with_engine_void([&](Engine& e) { e.answer(callNo); });
}

void iaxc_reject_call(void) {
  with_engine_void([](Engine& e) { e.reject_selected(); });
}

void iaxc_reject_call_number(int callNo, int busy) {
  with_engine_void([&](Engine& e) { e.reject(callNo, busy != 0); });
}

int iaxc_select_call(int callNo) {
  return with_engine(-1, [&](Engine& e) { return e.select(callNo); });
}

int iaxc_selected_call(void) {
  return with_engine(-1, [](Engine& e) { return e.selected(); });
}

int iaxc_call_registration(int callNo) {
  return with_engine(-1, [&](Engine& e) { return e.call_registration(callNo); });
}

void iaxc_dump_call(void) {
  with_engine_void([](Engine& e) { e.hang_up_selected(); });
}

int iaxc_quelch(int callNo, int MOH) {
  return with_engine(-1, [&](Engine& e) { return e.quelch(callNo, MOH != 0); });
}

int iaxc_unquelch(int callNo) {
  return with_engine(-1, [&](Engine& e) { return e.unquelch(callNo); });
}

int iaxc_conference_join(int callNo) {
  return with_engine(-1, [&](Engine& e) { return e.conference_join(callNo); });
}

int iaxc_conference_leave(int callNo) {
  return with_engine(-1, [&](Engine& e) { return e.conference_leave(callNo); });
}

int iaxc_conference_calls(int* calls, int max) {
  return with_engine(0, [&](Engine& e) {
    const std::vector<int>& legs = e.conference();
    for (int k = 0; calls && k < max && k < static_cast<int>(legs.size()); ++k) calls[k] = legs[k];
    return static_cast<int>(legs.size());
  });
}

int iaxc_record_start(int callNo, const char* path) {
  if (!path) return -1;
  return with_engine(-1, [&](Engine& e) { return e.record_start(callNo, path); });
}

int iaxc_record_stop(int callNo) {
  return with_engine(-1, [&](Engine& e) { return e.record_stop(callNo); });
}

int iaxc_record_active(int callNo) {
  return with_engine(0, [&](Engine& e) { return e.recording(callNo) ? 1 : 0; });
}

int iaxc_blind_transfer_call(int callNo, const char* number) {
  if (!field_ok(number)) return -1;
  return with_engine(-1, [&](Engine& e) { return e.blind_transfer(callNo, number); });
}

void iaxc_send_dtmf(char digit) {
  with_engine_void([&](Engine& e) { e.send_dtmf(digit); });
}

// --- media -----------------------------------------------------------------

void iaxc_set_silence_threshold(float thr) {
  with_engine_void([&](Engine& e) { e.media().set_silence_threshold(thr); });
}

void iaxc_set_audio_output(int mode) {
  with_engine_void([&](Engine& e) { e.media().set_audio_output(mode); });
}

int iaxc_input_level_set(float level) {
  return with_engine(-1, [&](Engine& e) {
    // 1.5 becomes 1.0 and -0.2 becomes 0.0, so a level out of range is not an error; -1 means
    // there was no engine or the call threw.
    e.media().set_input_level(std::clamp(level, 0.0f, 1.0f));
    return 0;
  });
}

int iaxc_output_level_set(float level) {
  return with_engine(-1, [&](Engine& e) {
    e.media().set_output_level(std::clamp(level, 0.0f, 1.0f));
    return 0;
  });
}

float iaxc_input_level_get(void) {
  // 0.0 also comes back when there is no engine, so it does not prove a muted input.
  return with_engine(0.0f, [](Engine& e) { return e.media().input_level(); });
}

float iaxc_output_level_get(void) {
  return with_engine(0.0f, [](Engine& e) { return e.media().output_level(); });
}

int iaxc_get_filters(void) {
  return with_engine(0, [](Engine& e) { return e.media().filters(); });
}

void iaxc_set_filters(int filters) {
  with_engine_void([&](Engine& e) { e.media().set_filters(filters); });
}

void iaxc_set_accept_direct_calls(int accept) {
  global().accept_direct.store(accept != 0);
  with_engine_void([&](Engine& e) { e.set_accept_direct_calls(accept != 0); });
}

void iaxc_set_formats(int preferred, int allowed) {
  with_engine_void([&](Engine& e) { e.set_formats(preferred, allowed); });
}

void iaxc_set_speex_settings(int decode_enhance, float quality, int bitrate, int vbr, int abr,
                             int complexity) {
  with_engine_void([&](Engine& e) {
    e.media().set_speex_settings(decode_enhance, quality, bitrate, vbr, abr, complexity);
  });
}

int iaxc_audio_devices_get(struct iaxc_audio_device** devs, int* nDevs, int* input, int* output,
                           int* ring) {
  if (!devs || !nDevs || !input || !output || !ring) return -1;
  return with_engine(-1,
                     [&](Engine& e) { return e.audio_devices(devs, nDevs, input, output, ring); });
}

int iaxc_audio_devices_set(int input, int output, int ring) {
  return with_engine(-1, [&](Engine& e) { return e.media().devices_set(input, output, ring); });
}

int iaxc_play_sound(struct iaxc_sound* sound, int ring) {
  if (!sound) return -1;
  const kalvane::media::Sound copy{sound->data, sound->len, sound->malloced != 0, sound->repeat};
  return with_engine(-1, [&](Engine& e) { return e.media().play_sound(copy, ring); });
}

int iaxc_stop_sound(int id) {
  return with_engine(-1, [&](Engine& e) { return e.media().stop_sound(id); });
}

int iaxc_mic_check_start(long samples) {
  constexpr long kMaxCheckSamples = 10L * 60 * 8000;
  if (samples < 0 || samples > kMaxCheckSamples) return -1;
  return with_engine(-1, [&](Engine& e) {
    e.media().mic_check_start(static_cast<size_t>(samples));
    return 0;
  });
}

long iaxc_mic_check_take(short* out, long max) {
  if (!out || max <= 0) return 0;
  return with_engine(0L, [&](Engine& e) {
    return static_cast<long>(e.media().mic_check_take(out, static_cast<size_t>(max)));
  });
}

void iaxc_mic_check_stop(void) {
  with_engine_void([](Engine& e) { e.media().mic_check_stop(); });
}

}  // extern "C"
