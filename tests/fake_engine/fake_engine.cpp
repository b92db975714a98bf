/*
 * Plays the iaxc engine for tests without audio or network. The extern "C" functions log calls as
 * text and answer from stored values, while the fake namespace lets a test set those values and
 * read back the log. Both sides meet in one State behind one mutex. No event is raised from
 * within; a test builds one and hands it to inject(), which runs the installed callback on the
 * test's thread. The state lives as long as the process, so what one test leaves is seen by the
 * next until reset().
 */
#include "fake_engine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace {

// Shared by the test and the program's threads. The mutex is not recursive, so code that holds it
// must not call record(), returned() or another function that locks.
struct State {
  std::mutex mutex;
  std::vector<fake::Call> calls;
  iaxc_event_callback_t callback = nullptr;
  std::vector<fake::Device> devices;
  // Each record's name points into the string of the same index in devices, so the two vectors
  // must change together.
  std::vector<iaxc_audio_device> deviceRecords;
  int input = 0, output = 0, ring = 0;
  int selected = -1;
  std::map<int, int> callRegistrations;  // appearance -> registration id
  int filters = 0;
  std::string version = "fake-engine 1.0";
  // Answers by function name; a function without an entry here uses its own fallback.
  std::map<std::string, int> returns;
  std::vector<fake::Sound> sounds;
  std::map<int, short*> owned;  // malloced samples by sound id
  int nextSoundId = 1;
  float inputLevel = 0.0f, outputLevel = 0.0f;
  std::vector<int> conference;
  std::map<int, std::string> recordings;
  std::vector<short> micSamples;

  ~State() { FreeOwned(); }
  // Leaves the data pointers in sounds as they are, so reset() empties that list too. Callers
  // other than the destructor hold the mutex.
  void FreeOwned() {
    for (auto& [id, data] : owned) std::free(data);
    owned.clear();
  }
  // Frees one sound's samples and clears the pointers to them in sounds, so a test finds null and
  // not freed memory. An id that owns nothing is ignored, which makes a second stop harmless. The
  // caller holds the mutex.
  void FreeOwned(int id) {
    auto it = owned.find(id);
    if (it == owned.end()) return;
    std::free(it->second);
    owned.erase(it);
    for (fake::Sound& snd : sounds)
      if (snd.id == id) snd.data = nullptr;
  }
};

// Built on first use, so it is ready even for a call made while other globals are still being
// constructed.
State& state() {
  static State s;
  return s;
}

// The overloads turn each argument type into the text that tests compare. A null pointer must be
// caught here, since std::string cannot be built from one.
std::string text(const char* s) { return s ? std::string(s) : std::string("(null)"); }
std::string text(int v) { return std::to_string(v); }
std::string text(long v) { return std::to_string(v); }
// Without this overload a char would be promoted to int, and the digit '5' would be logged as
// "53".
std::string text(char v) { return std::string(1, v); }
// A stream gives the short form, 0.5 as "0.5", where std::to_string would give "0.500000".
std::string text(float v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// Formats the arguments at once, so the log stays right when the caller later changes or frees its
// strings. Takes the mutex itself: callers log before they lock, or after they have let go.
template <typename... Args>
void record(const char* name, Args... args) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().calls.push_back({name, {text(args)...}});
}

int returned(const char* name, int fallback) {
  std::lock_guard<std::mutex> lock(state().mutex);
  auto it = state().returns.find(name);
  return it == state().returns.end() ? fallback : it->second;
}

// Cuts text to IAXC_EVENT_BUFSIZ - 1 characters and always terminates it. dst must have room for
// IAXC_EVENT_BUFSIZ bytes, because strncpy fills the unused rest with zeros.
void copy_text(char* dst, const std::string& src) {
  std::strncpy(dst, src.c_str(), IAXC_EVENT_BUFSIZ - 1);
  dst[IAXC_EVENT_BUFSIZ - 1] = '\0';
}

}  // namespace

namespace fake {

std::vector<Call> calls() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().calls;
}

std::vector<Call> calls(const std::string& name) {
  std::vector<Call> out;
  // Filters a copy, so the mutex is held only while calls() makes it.
  for (const Call& c : calls())
    if (c.name == name) out.push_back(c);
  return out;
}

void clear() {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().calls.clear();
}

void reset() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.calls.clear();
  s.callback = nullptr;
  s.devices.clear();
  s.deviceRecords.clear();
  s.input = s.output = s.ring = 0;
  s.selected = -1;
  s.callRegistrations.clear();
  s.filters = 0;
  s.version = "fake-engine 1.0";
  s.returns.clear();
  s.sounds.clear();
  s.FreeOwned();
  s.nextSoundId = 1;
  s.conference.clear();
  s.recordings.clear();
  s.micSamples.clear();
}

// The mutex is free again before the callback runs. The callback may therefore call iaxc_*
// functions, which lock it themselves.
int inject(const iaxc_event& e) {
  iaxc_event_callback_t cb = callback();
  return cb ? cb(e) : 0;
}

iaxc_event_callback_t callback() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().callback;
}

void set_devices(const std::vector<Device>& devices, int input, int output, int ring) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.devices = devices;
  s.deviceRecords.clear();
  // Takes the name pointers from the stored copy, not from the parameter, which may be gone after
  // the call. The index serves as device id: the second device gets 1.
  for (size_t i = 0; i < s.devices.size(); ++i)
    s.deviceRecords.push_back(
        {s.devices[i].name.c_str(), s.devices[i].capabilities, static_cast<int>(i)});
  s.input = input;
  s.output = output;
  s.ring = ring;
}

// All three pointers must be valid, unlike those of iaxc_audio_devices_get, where null skips a
// value.
void selected_devices(int* input, int* output, int* ring) {
  std::lock_guard<std::mutex> lock(state().mutex);
  *input = state().input;
  *output = state().output;
  *ring = state().ring;
}

void set_selected_call(int call) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().selected = call;
}

void set_call_registration(int call, int registration) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().callRegistrations[call] = registration;
}

void set_filters(int filters) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().filters = filters;
}

void set_version(const std::string& version) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().version = version;
}

// Works for functions that ask returned(), and for iaxc_play_sound. Others, such as
// iaxc_select_call, answer from the state and ignore it. The value holds for every later call
// until it is replaced or reset() drops it.
void set_return(const std::string& function, int value) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().returns[function] = value;
}

// The copies still share their data pointers with the state. Once a malloced sound is stopped, an
// older copy's data points to freed memory; its samples stay valid.
std::vector<Sound> sounds() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().sounds;
}

std::vector<int> conference() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().conference;
}

std::map<int, std::string> recordings() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().recordings;
}

void set_mic_samples(const std::vector<short>& samples) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().micSamples = samples;
}

int owned_sounds() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return static_cast<int>(state().owned.size());
}

iaxc_event text_event(const std::string& message, int type) {
  iaxc_event e{};
  e.type = IAXC_EVENT_TEXT;
  e.ev.text.type = type;
  e.ev.text.callNo = -1;
  copy_text(e.ev.text.message, message);
  return e;
}

iaxc_event levels_event(float input, float output) {
  iaxc_event e{};
  e.type = IAXC_EVENT_LEVELS;
  e.ev.levels.input = input;
  e.ev.levels.output = output;
  return e;
}

// Fields without a parameter stay zero from the initialiser, so their texts are empty.
iaxc_event state_event(int callNo, int st, const std::string& remote, const std::string& remoteName,
                       int format) {
  iaxc_event e{};
  e.type = IAXC_EVENT_STATE;
  e.ev.call.callNo = callNo;
  e.ev.call.state = st;
  e.ev.call.format = format;
  copy_text(e.ev.call.remote, remote);
  copy_text(e.ev.call.remote_name, remoteName);
  return e;
}

}  // namespace fake

extern "C" {

void iaxc_set_preferred_source_udp_port(int port) {
  record("iaxc_set_preferred_source_udp_port", port);
}

int iaxc_initialize(int audType, int nCalls) {
  record("iaxc_initialize", audType, nCalls);
  return returned("iaxc_initialize", 0);
}

// Does not follow the preferred port: a test that wants another answer than the fallback sets it
// with set_return.
int iaxc_local_udp_port(void) {
  record("iaxc_local_udp_port");
  return returned("iaxc_local_udp_port", 4569);
}

void iaxc_shutdown(void) { record("iaxc_shutdown"); }

void iaxc_set_event_callback(iaxc_event_callback_t func) {
  // Logs only whether there was a callback, as a pointer's value would differ between runs.
  record("iaxc_set_event_callback", func ? "set" : "null");
  std::lock_guard<std::mutex> lock(state().mutex);
  state().callback = func;
}

int iaxc_start_processing_thread(void) {
  record("iaxc_start_processing_thread");
  return returned("iaxc_start_processing_thread", 0);
}

int iaxc_stop_processing_thread(void) {
  record("iaxc_stop_processing_thread");
  return returned("iaxc_stop_processing_thread", 0);
}

// ver must hold 256 bytes: strncpy fills the first 255, with zeros after a short version, and the
// last takes the terminator.
char* iaxc_version(char* ver) {
  record("iaxc_version");
  std::string v;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    v = state().version;
  }
  std::strncpy(ver, v.c_str(), 255);
  ver[255] = '\0';
  return ver;
}

// Returns at once, so waits in the program cost a test no time.
void iaxc_millisleep(long ms) { record("iaxc_millisleep", ms); }

// Gives every account the same id unless the test changes the return value between two
// registrations.
int iaxc_register(const char* user, const char* pass, const char* host) {
  record("iaxc_register", user, pass, host);
  return returned("iaxc_register", 1);
}

int iaxc_set_account_security(const char* user, const char* pass, const char* host, int flags) {
  record("iaxc_set_account_security", user, pass, host, flags);
  return returned("iaxc_set_account_security", 0);
}

int iaxc_unregister(int id) {
  record("iaxc_unregister", id);
  return returned("iaxc_unregister", 0);
}

void iaxc_set_callerid(const char* name, const char* number) {
  record("iaxc_set_callerid", name, number);
}

void iaxc_set_accept_direct_calls(int accept) { record("iaxc_set_accept_direct_calls", accept); }

// Starts no call and changes no state; the test injects the state events that should follow.
int iaxc_call(const char* num) {
  record("iaxc_call", num);
  return returned("iaxc_call", 0);
}

void iaxc_answer_call(int callNo) { record("iaxc_answer_call", callNo); }
void iaxc_reject_call(void) { record("iaxc_reject_call"); }
void iaxc_reject_call_number(int callNo, int busy) {
  record("iaxc_reject_call_number", callNo, busy);
}

int iaxc_select_call(int callNo) {
  record("iaxc_select_call", callNo);
  std::lock_guard<std::mutex> lock(state().mutex);
  state().selected = callNo;
  return 0;
}

int iaxc_selected_call(void) {
  record("iaxc_selected_call");
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().selected;
}

int iaxc_call_registration(int callNo) {
  record("iaxc_call_registration", callNo);
  std::lock_guard<std::mutex> lock(state().mutex);
  auto it = state().callRegistrations.find(callNo);
  return it == state().callRegistrations.end() ? -1 : it->second;
}

void iaxc_dump_call(void) { record("iaxc_dump_call"); }

int iaxc_quelch(int callNo, int MOH) {
  record("iaxc_quelch", callNo, MOH);
  return returned("iaxc_quelch", 0);
}

int iaxc_unquelch(int callNo) {
  record("iaxc_unquelch", callNo);
  return returned("iaxc_unquelch", 0);
}

int iaxc_blind_transfer_call(int callNo, const char* number) {
  record("iaxc_blind_transfer_call", callNo, number);
  return returned("iaxc_blind_transfer_call", 0);
}

// A nonzero value from set_return stands for a refused join and leaves the legs alone. Otherwise
// the selected call goes in first: with 0 selected, joining 1 gives {0, 1}, and joining 2 then
// gives {0, 1, 2}. A selection of -1 is skipped, and a leg already there is not added twice.
int iaxc_conference_join(int callNo) {
  record("iaxc_conference_join", callNo);
  const int result = returned("iaxc_conference_join", 0);
  if (result != 0) return result;
  std::lock_guard<std::mutex> lock(state().mutex);
  for (int leg : {state().selected, callNo}) {
    std::vector<int>& legs = state().conference;
    if (leg >= 0 && std::find(legs.begin(), legs.end(), leg) == legs.end()) legs.push_back(leg);
  }
  return 0;
}

int iaxc_conference_leave(int callNo) {
  record("iaxc_conference_leave", callNo);
  std::lock_guard<std::mutex> lock(state().mutex);
  std::vector<int>& legs = state().conference;
  const auto it = std::find(legs.begin(), legs.end(), callNo);
  if (it == legs.end()) return -1;
  legs.erase(it);
  // One leg alone is no conference: when 1 leaves {0, 1}, the list ends up empty.
  if (legs.size() == 1) legs.clear();
  return 0;
}

// Returns the full number of legs even if fewer fit: with {0, 1, 2} and max 2 it writes 0 and 1
// and returns 3. A null calls just asks for the number.
int iaxc_conference_calls(int* calls, int max) {
  record("iaxc_conference_calls", max);
  std::lock_guard<std::mutex> lock(state().mutex);
  const std::vector<int>& legs = state().conference;
  for (int k = 0; calls && k < max && k < static_cast<int>(legs.size()); ++k) calls[k] = legs[k];
  return static_cast<int>(legs.size());
}

int iaxc_record_start(int callNo, const char* path) {
  record("iaxc_record_start", callNo, path);
  const int result = returned("iaxc_record_start", 0);
  // A refused start or a null path leaves no recording behind; a second start for the same call
  // replaces its path.
  if (result == 0 && path) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().recordings[callNo] = path;
  }
  return result;
}

int iaxc_record_stop(int callNo) {
  record("iaxc_record_stop", callNo);
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().recordings.erase(callNo) ? 0 : -1;
}

int iaxc_record_active(int callNo) {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().recordings.count(callNo) ? 1 : 0;
}

void iaxc_send_dtmf(char digit) { record("iaxc_send_dtmf", digit); }

void iaxc_set_silence_threshold(float thr) { record("iaxc_set_silence_threshold", thr); }
void iaxc_set_audio_output(int mode) { record("iaxc_set_audio_output", mode); }

int iaxc_input_level_set(float level) {
  record("iaxc_input_level_set", level);
  std::lock_guard<std::mutex> lock(state().mutex);
  state().inputLevel = level;
  return 0;
}

int iaxc_output_level_set(float level) {
  record("iaxc_output_level_set", level);
  std::lock_guard<std::mutex> lock(state().mutex);
  state().outputLevel = level;
  return 0;
}

float iaxc_input_level_get(void) {
  record("iaxc_input_level_get");
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().inputLevel;
}

float iaxc_output_level_get(void) {
  record("iaxc_output_level_get");
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().outputLevel;
}

int iaxc_get_filters(void) {
  record("iaxc_get_filters");
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().filters;
}

void iaxc_set_filters(int filters) {
  record("iaxc_set_filters", filters);
  std::lock_guard<std::mutex> lock(state().mutex);
  state().filters = filters;
}

void iaxc_set_formats(int preferred, int allowed) {
  record("iaxc_set_formats", preferred, allowed);
}

void iaxc_set_speex_settings(int decode_enhance, float quality, int bitrate, int vbr, int abr,
                             int complexity) {
  record("iaxc_set_speex_settings", decode_enhance, quality, bitrate, vbr, abr, complexity);
}

int iaxc_audio_devices_get(struct iaxc_audio_device** devs, int* nDevs, int* input, int* output,
                           int* ring) {
  record("iaxc_audio_devices_get");
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Hands out the state's own array, which the caller must not free and which holds only until the
  // next set_devices() or reset().
  if (devs) *devs = s.deviceRecords.empty() ? nullptr : s.deviceRecords.data();
  if (nDevs) *nDevs = static_cast<int>(s.deviceRecords.size());
  if (input) *input = s.input;
  if (output) *output = s.output;
  if (ring) *ring = s.ring;
  return 0;
}

int iaxc_audio_devices_set(int input, int output, int ring) {
  record("iaxc_audio_devices_set", input, output, ring);
  std::lock_guard<std::mutex> lock(state().mutex);
  state().input = input;
  state().output = output;
  state().ring = ring;
  return 0;
}

int iaxc_play_sound(struct iaxc_sound* sound, int ring) {
  State& s = state();
  int id;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Reads returns directly, because returned() would lock the mutex a second time. A value set
    // by the test does not use up a number: the next sound without one goes on from nextSoundId.
    id = s.returns.count("iaxc_play_sound") ? s.returns["iaxc_play_sound"] : s.nextSoundId++;
    fake::Sound played{id, ring, 0, 0, nullptr, id > 0, 0, {}};
    if (sound) {
      played.len = sound->len;
      played.repeat = sound->repeat;
      played.data = id > 0 ? sound->data : nullptr;
      played.malloced = sound->malloced;
      // Keeps a copy of the contents, as stopping the sound may free the original. len counts
      // samples, not bytes.
      if (sound->data && sound->len > 0)
        played.samples.assign(sound->data, sound->data + sound->len);
      // A refused sound (id 0 or less) stays the caller's.
      if (sound->malloced && sound->data && id > 0) s.owned[id] = sound->data;
    }
    s.sounds.push_back(std::move(played));
  }
  // Logged after the block above has released the mutex, which record() needs.
  record("iaxc_play_sound", sound ? sound->len : 0L, ring);
  return id;
}

int iaxc_stop_sound(int id) {
  record("iaxc_stop_sound", id);
  std::lock_guard<std::mutex> lock(state().mutex);
  for (fake::Sound& snd : state().sounds)
    if (snd.id == id) snd.playing = false;
  // Frees only samples handed over as malloced; for other sounds data stays set, as the caller
  // still owns it.
  state().FreeOwned(id);
  return 0;
}

int iaxc_mic_check_start(long samples) {
  record("iaxc_mic_check_start", samples);
  return returned("iaxc_mic_check_start", 0);
}

// Copies from the start and keeps the samples, so a second take gives the same ones. With 5 kept
// and max 3, each take returns the first 3. A null out or a max of 0 or less gives 0.
long iaxc_mic_check_take(short* out, long max) {
  std::lock_guard<std::mutex> lock(state().mutex);
  const std::vector<short>& kept = state().micSamples;
  const long n = std::min<long>(max, static_cast<long>(kept.size()));
  if (!out || n <= 0) return 0;
  std::copy(kept.begin(), kept.begin() + n, out);
  return n;
}

void iaxc_mic_check_stop(void) { record("iaxc_mic_check_stop"); }

}  // extern "C"
