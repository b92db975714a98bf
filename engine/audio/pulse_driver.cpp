// Sound through a PulseAudio-protocol server (PulseAudio itself, or PipeWire's
// server of the same protocol), on libpulse's threaded main loop.
//
// The microphone stream is the clock: each 20 ms frame it delivers runs the
// pipeline right there, on the main loop's thread, and the result goes to the
// speaker at once. One wake-up serves both directions, and the loop naps
// until shortly before the next frame is due, so that the pieces the server
// sends it in are taken together. Buffers are one to two frames; what the
// speaker cannot take is dropped rather than queued, so delay never builds
// up. When the server or a device goes away the media runs on at its own pace
// (a timer of the loop, as the null device does) and the streams come back by
// themselves.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "audio/audio_driver.h"
#include "audio/pulse_devices.h"
#include "audio/pulse_loop.h"
#include "audio/speaker_drops.h"
#include "sound/frame.h"

namespace kalvane::audio {
namespace {

using sound::kFrameMs;
using sound::kSampleRate;

// Bytes in one 20 ms frame at `rate`.
uint32_t frame_bytes(int rate) {
  return static_cast<uint32_t>(sound::frame_samples(rate) * sizeof(int16_t));
}
constexpr uint32_t kFirstTargetFrames = 2;
constexpr uint32_t kMaxTargetFrames = 6;  // how far underruns may stretch the speaker buffer
// A stream's first moments run dry on some servers (pipewire-pulse, while
// its graph settles: the microphone's first frames come unevenly) whatever
// the buffer: underflows then say nothing of the clocks and stretch nothing.
constexpr pa_usec_t kSettleUs = 2000000;
constexpr size_t kMaxCapturedFrames = 3;  // the media is behind: drop older microphone frames
constexpr long kStallMs = 200;            // no microphone frame for this long: run paced
// The loop wakes this long after the next microphone frame should be
// complete, so that all its pieces are there: one wake-up a frame, not one
// before the last piece and one more for it.
constexpr pa_usec_t kNapLateUs = 1000;
constexpr int kFirstRetryMs = 250, kLastRetryMs = 4000;
constexpr int kLatencyReportMs = 2000;
// Idle, news of other programs' streams is taken together this long after
// it starts coming, in one wake-up; a device that comes or goes meanwhile is
// seen at most this late.
constexpr pa_usec_t kIdleCoalesceUs = 3000000;

enum RoleId { kInput, kOutput, kRing, kRoles };
const char* const kStreamNames[kRoles] = {"Microphone", "Call", "Ring"};

struct Role {
  std::string chosen;  // server name of the device asked for; empty: the default
  std::string device;  // where the stream runs now; empty while it has none
  std::string back;    // the chosen device announced back since it last went
  pa_stream* stream = nullptr;
  bool reopen = false;
  int failures = 0;                             // opens that failed in a row
  uint32_t target_frames = kFirstTargetFrames;  // playback buffer
  int underflows = 0;
  pa_usec_t last_stretch = 0;
  pa_usec_t first_write = 0;  // when the stream took its first frame; 0: not yet
  SpeakerDrops drops;
};

class PulseDriver : public AudioDriver {
 public:
  PulseDriver() = default;
  ~PulseDriver() override {
    if (!started_) return;
    stop();
    {
      Locked g(loop_);
      for (pa_time_event** t : {&retry_timer_, &latency_timer_})
        if (*t) api()->time_free(*t), *t = nullptr;
      if (reopen_event_) api()->defer_free(reopen_event_);
      reopen_event_ = nullptr;
      drop_context();
    }
    loop_.stop();
  }

  // With `need_server` the driver exists only if a server answers now;
  // otherwise it also starts without one and waits for it.
  bool init(bool need_server, std::string* error) {
    if (!loop_.start()) {
      *error = "The sound server client could not start";
      return false;
    }
    started_ = true;
    {
      Locked g(loop_);
      reopen_event_ = api()->defer_new(api(), &PulseDriver::on_reopen, this);
      api()->defer_enable(reopen_event_, 0);
      connect();
    }
    // A reachable server answers in milliseconds; a missing one fails fast.
    for (int i = 0; i < 300 && !ready_ && !failed_once_; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ready_) return true;
    *error = "No sound server is reachable";
    return !need_server;
  }

  const char* name() const override { return "pulse"; }

  std::vector<Device> devices() const override {
    Locked g(loop_);
    return devices_.devices();
  }

  void selected(int* input, int* output, int* ring) const override {
    Locked g(loop_);
    *input = position(kInput);
    *output = position(kOutput);
    *ring = position(kRing);
  }

  bool start(FrameSink* sink, std::string* error) override {
    stop();
    Locked g(loop_);
    sink_ = sink;
    listener_ = sink;  // kept while stopped: hot-plug is news also without a call
    running_ = true;
    captured_count_ = 0;
    last_frame_ = pa_rtclock_now();
    pace_timer_ = timer(kStallMs, &PulseDriver::on_pace);
    if (!ready_) {
      *error = "No sound server is reachable; audio runs on the null device until it is";
      return true;
    }
    for (int r = 0; r < kRoles; ++r) ask_reopen(static_cast<RoleId>(r));
    return true;
  }

  // The pipeline runs under the loop's lock, so once this has it no frame is
  // being processed and none will be.
  void stop() override {
    Locked g(loop_);
    running_ = false;
    if (pace_timer_) api()->time_free(pace_timer_), pace_timer_ = nullptr;
    for (Role& r : roles_) close_stream(r);
    sink_ = nullptr;
  }

  bool select(int input, int output, int ring, std::string* error) override {
    Locked g(loop_);
    const int ids[kRoles] = {input, output, ring};
    std::string names[kRoles];
    for (int r = 0; r < kRoles; ++r) {
      // What is in use already changes nothing: a program that passes back
      // the current device after a device went away (the default, then)
      // must not make the engine forget the device to return to.
      if (ids[r] == position(static_cast<RoleId>(r))) {
        names[r] = roles_[r].chosen;
        continue;
      }
      if (ids[r] == -1) continue;  // the server's default
      const Endpoint* e = devices_.at(ids[r]);
      if (!e || e->source != (r == kInput)) {
        *error = "No such audio device";
        return false;
      }
      names[r] = e->name;
    }
    for (int r = 0; r < kRoles; ++r) {
      Role& role = roles_[r];
      const bool moved = role.chosen != names[r];
      role.chosen = names[r];
      if (moved) role.back.clear();
      if (moved && running_ && ready_) ask_reopen(static_cast<RoleId>(r));
    }
    return true;
  }

 private:
  struct Locked {
    explicit Locked(PulseLoop& l) : l_(l) { l_.lock(); }
    ~Locked() { l_.unlock(); }
    PulseLoop& l_;
  };

  pa_mainloop_api* api() const { return loop_.api(); }
  PulseDevices& listing() { return ready_ ? devices_ : incoming_; }

  int position(RoleId r) const {
    const bool source = r == kInput;
    const Role& role = roles_[r];
    for (const std::string& n : {role.chosen, role.device}) {
      const int p = n.empty() ? -1 : devices_.find(source, n);
      if (p >= 0) return p;
    }
    return devices_.default_position(source);
  }

  void say(const std::string& text) {
    if (listener_ && running_) listener_->notice(text);  // under the loop's lock
  }

  // Tells the engine when the list it hands out has changed.
  void publish() {
    std::vector<Device> now = devices_.devices();
    const bool same = now.size() == published_.size() &&
                      std::equal(now.begin(), now.end(), published_.begin(),
                                 [](const Device& a, const Device& b) {
                                   return a.name == b.name && a.capabilities == b.capabilities;
                                 });
    if (same) return;
    published_ = std::move(now);
    if (listener_) listener_->devices_changed();
  }

  // --- connection ----------------------------------------------------------

  void connect() {
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Kalvane");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "kalvane");
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "phone");
    ctx_ = pa_context_new_with_proplist(api(), "Kalvane", props);
    pa_proplist_free(props);
    if (!ctx_) return lost();
    pa_context_set_state_callback(ctx_, &PulseDriver::on_context_state, this);
    // Never start a server of our own: the desktop's or none.
    if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) lost();
  }

  void drop_context() {
    for (Role& r : roles_) close_stream(r);
    release_all_closing();
    if (!ctx_) return;
    pa_context_set_state_callback(ctx_, nullptr, nullptr);
    pa_context_set_subscribe_callback(ctx_, nullptr, nullptr);
    pa_context_disconnect(ctx_);
    pa_context_unref(ctx_);
    ctx_ = nullptr;
  }

  static void on_context_state(pa_context* c, void* self) {
    auto* d = static_cast<PulseDriver*>(self);
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY:
        d->connected();
        break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        d->lost();
        break;
      default:
        break;
    }
  }

  void connected() {
    retry_ms_ = kFirstRetryMs;
    incoming_.clear();
    lists_pending_ = 3;
    pa_context_set_subscribe_callback(ctx_, &PulseDriver::on_subscription, this);
    const auto mask = static_cast<pa_subscription_mask_t>(
        PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
    unref(pa_context_subscribe(ctx_, mask, nullptr, nullptr));
    unref(pa_context_get_server_info(ctx_, &PulseDriver::on_server_listed, this));
    unref(pa_context_get_sink_info_list(ctx_, &PulseDriver::on_sink_listed, this));
    unref(pa_context_get_source_info_list(ctx_, &PulseDriver::on_source_listed, this));
  }

  void list_done() {
    if (--lists_pending_ > 0) return;
    devices_ = incoming_;
    ready_ = true;
    if (had_server_) say("The sound server is back; sound returns");
    had_server_ = true;
    publish();
    if (running_)
      for (int r = 0; r < kRoles; ++r) ask_reopen(static_cast<RoleId>(r));
  }

  // The server is missing or has gone: the media goes on paced by itself.
  // Retries back off up to a few seconds, so a missing server costs nothing.
  void lost() {
    failed_once_ = true;
    const bool was_ready = ready_;
    ready_ = false;
    for (Role& r : roles_) close_stream(r);
    if (was_ready)
      say("The sound server has gone; the call goes on without sound until it returns");
    if (retry_timer_) return;
    retry_timer_ = timer(retry_ms_, &PulseDriver::on_retry);
    retry_ms_ = std::min(retry_ms_ * 2, kLastRetryMs);
  }

  pa_time_event* timer(int ms, pa_time_event_cb_t cb) {
    timeval tv{};
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, static_cast<pa_usec_t>(ms) * 1000);
    return api()->time_new(api(), &tv, cb, this);
  }

  static void on_retry(pa_mainloop_api* a, pa_time_event* e, const timeval*, void* self) {
    auto* d = static_cast<PulseDriver*>(self);
    a->time_free(e);
    d->retry_timer_ = nullptr;
    d->drop_context();
    d->connect();
  }

  static void unref(pa_operation* op) {
    if (op) pa_operation_unref(op);
  }

  // --- device list -----------------------------------------------------------

  static void on_server_listed(pa_context*, const pa_server_info* i, void* self) {
    auto* d = static_cast<PulseDriver*>(self);
    if (i)
      d->listing().set_defaults(i->default_sink_name ? i->default_sink_name : "",
                                i->default_source_name ? i->default_source_name : "");
    d->list_done();
  }
  static void on_sink_listed(pa_context*, const pa_sink_info* i, int eol, void* self) {
    auto* d = static_cast<PulseDriver*>(self);
    if (eol) return d->list_done();
    d->listing().put({false, i->index, i->name, i->description ? i->description : ""});
  }
  static void on_source_listed(pa_context*, const pa_source_info* i, int eol, void* self) {
    auto* d = static_cast<PulseDriver*>(self);
    if (eol) return d->list_done();
    if (i->monitor_of_sink != PA_INVALID_INDEX) return d->listing().ignore(true, i->index);
    d->listing().put({true, i->index, i->name, i->description ? i->description : ""});
  }

  // Later changes, one device or the defaults at a time.
  static void on_server_changed(pa_context*, const pa_server_info* i, void* self) {
    auto* d = static_cast<PulseDriver*>(self);
    if (!i) return;
    d->listing().set_defaults(i->default_sink_name ? i->default_sink_name : "",
                              i->default_source_name ? i->default_source_name : "");
    if (d->ready_) d->publish();
  }
  static void on_sink_changed(pa_context*, const pa_sink_info* i, int eol, void* self) {
    auto* d = static_cast<PulseDriver*>(self);
    if (eol || !i) return;
    d->appeared({false, i->index, i->name, i->description ? i->description : ""});
  }
  static void on_source_changed(pa_context*, const pa_source_info* i, int eol, void* self) {
    auto* d = static_cast<PulseDriver*>(self);
    if (eol || !i) return;
    if (i->monitor_of_sink != PA_INVALID_INDEX) return d->listing().ignore(true, i->index);
    d->appeared({true, i->index, i->name, i->description ? i->description : ""});
  }

  void appeared(const Endpoint& e) {
    const bool returned = listing().find(e.source, e.name) < 0;
    listing().put(e);
    if (!ready_) return;
    publish();
    if (!returned) return;  // news of a device we have: nothing to reopen
    // A chosen device that comes back is used again.
    for (int r = 0; r < kRoles; ++r) {
      Role& role = roles_[r];
      if ((r == kInput) != e.source || role.chosen != e.name || role.device == e.name) continue;
      // The server tells of a device many times while it comes up: one
      // notice and one reopen per return.
      if (!running_ || role.back == e.name) continue;
      role.back = e.name;
      say(role_label(r) + " \"" + label(e) + "\" back in use");
      ask_reopen(static_cast<RoleId>(r));
    }
  }

  void disappeared(bool source, uint32_t index) {
    Endpoint gone;
    if (!listing().remove(source, index, &gone) || !ready_) return;
    publish();
    for (int r = 0; r < kRoles; ++r) {
      Role& role = roles_[r];
      // The server may have ended the stream already and it runs on the default.
      if ((r == kInput) != source || (role.device != gone.name && role.chosen != gone.name))
        continue;
      if (role.back == gone.name) role.back.clear();
      // What and which first: a narrow status bar cuts off the end.
      if (running_) say(role_label(r) + " \"" + label(gone) + "\" gone; now on the default");
      ask_reopen(static_cast<RoleId>(r));
    }
  }

  void coalesce_idle_news() {
    if (ready_ && !running_) loop_.nap_until(pa_rtclock_now() + kIdleCoalesceUs);
  }

  static std::string role_label(int r) {
    return r == kInput ? "Microphone" : r == kOutput ? "Speaker" : "Ring device";
  }

  static std::string label(const Endpoint& e) {
    return e.description.empty() ? e.name : e.description;
  }

  static void on_subscription(pa_context* c, pa_subscription_event_type_t t, uint32_t index,
                              void* self) {
    auto* d = static_cast<PulseDriver*>(self);
    const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
      // Some servers tell of a change whenever any stream starts; the
      // defaults, when they did change, are taken with the rest of the news.
      unref(pa_context_get_server_info(c, &PulseDriver::on_server_changed, self));
      return d->coalesce_idle_news();
    }
    const bool source = facility == PA_SUBSCRIPTION_EVENT_SOURCE;
    if (!source && facility != PA_SUBSCRIPTION_EVENT_SINK) return;
    if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) return d->disappeared(source, index);
    // A device we know changes state whenever any program's stream starts
    // or ends on it: nothing that concerns our choice of devices, and not
    // worth a question to the server and its answer.
    if (kind == PA_SUBSCRIPTION_EVENT_CHANGE && d->listing().known(source, index))
      return d->coalesce_idle_news();
    if (source)
      unref(pa_context_get_source_info_by_index(c, index, &PulseDriver::on_source_changed, self));
    else
      unref(pa_context_get_sink_info_by_index(c, index, &PulseDriver::on_sink_changed, self));
  }

  // --- streams ---------------------------------------------------------------

  void ask_reopen(RoleId r) {
    roles_[r].reopen = true;
    roles_[r].failures = 0;
    api()->defer_enable(reopen_event_, 1);
  }

  static void on_reopen(pa_mainloop_api* a, pa_defer_event* e, void* self) {
    auto* d = static_cast<PulseDriver*>(self);
    a->defer_enable(e, 0);
    for (int r = 0; r < kRoles; ++r) {
      Role& role = d->roles_[r];
      if (!role.reopen) continue;
      role.reopen = false;
      d->close_stream(role);
      if (d->running_ && d->ready_) d->open_stream(static_cast<RoleId>(r));
    }
  }

  // A stream closed in any state leaves the server: one still being
  // created cannot be disconnected yet (the server has not named it), so it
  // is kept until it is ready, then disconnected; unreferenced now it would
  // stay on the server, silent, holding its device, until we exit.
  void close_stream(Role& role) {
    role.device.clear();
    role.drops.reset();
    role.first_write = 0;
    pa_stream* s = role.stream;
    if (!s) return;
    role.stream = nullptr;
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_read_callback(s, nullptr, nullptr);
    pa_stream_set_underflow_callback(s, nullptr, nullptr);
    pa_stream_set_moved_callback(s, nullptr, nullptr);
    if (pa_stream_get_state(s) == PA_STREAM_CREATING) {
      pa_stream_set_state_callback(s, &PulseDriver::on_closing_state, this);
      closing_.push_back(s);
      return;
    }
    if (pa_stream_get_state(s) == PA_STREAM_READY) pa_stream_disconnect(s);
    pa_stream_unref(s);
  }

  static void on_closing_state(pa_stream* s, void* self) {
    auto* d = static_cast<PulseDriver*>(self);
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_CREATING) return;
    if (state == PA_STREAM_READY) pa_stream_disconnect(s);  // ends as TERMINATED
    d->release_closing(s);
  }

  void release_closing(pa_stream* s) {
    auto it = std::find(closing_.begin(), closing_.end(), s);
    if (it == closing_.end()) return;
    closing_.erase(it);
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_unref(s);
  }

  // With the connection gone the server has dropped them itself.
  void release_all_closing() {
    while (!closing_.empty()) release_closing(closing_.back());
  }

  pa_buffer_attr playback_attr(const Role& role) const {
    pa_buffer_attr a{};
    const uint32_t frame = frame_bytes(stream_rate_);
    // With ADJUST_LATENCY the server sets the sink's own latency to about
    // (tlength - 2 minreq) / 2. One frame more than we fill, with one-frame
    // requests, leaves the sink 10 ms (not its bare minimum, which would
    // wake everything on the server every few hundred microseconds) and
    // asks for data only once a frame; write() keeps the extra frame empty.
    a.tlength = (role.target_frames + 1) * frame;
    a.maxlength = (kMaxTargetFrames + 3) * frame;
    a.prebuf = frame;
    a.minreq = frame;
    a.fragsize = static_cast<uint32_t>(-1);
    return a;
  }

  void open_stream(RoleId r) {
    Role& role = roles_[r];
    const bool source = r == kInput;
    // The chosen device when it is there, else the server's default.
    const char* device = nullptr;
    if (!role.chosen.empty() && devices_.find(source, role.chosen) >= 0 && role.failures < 2)
      device = role.chosen.c_str();
    const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(stream_rate_), 1};
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "phone");
    pa_stream* s = pa_stream_new_with_proplist(ctx_, kStreamNames[r], &spec, nullptr, props);
    pa_proplist_free(props);
    if (!s) return;
    role.stream = s;
    pa_stream_set_state_callback(s, &PulseDriver::on_stream_state, this);
    pa_stream_set_moved_callback(s, &PulseDriver::on_stream_moved, this);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
    int rc;
    if (source) {
      pa_buffer_attr a{};
      a.maxlength = static_cast<uint32_t>(-1);
      a.fragsize = frame_bytes(stream_rate_);
      partial_fill_ = 0;
      pa_stream_set_read_callback(s, &PulseDriver::on_read, this);
      // Without ADJUST_LATENCY fragsize is the size of what the server sends:
      // one wake-up a frame, whatever blocks the source works in.
      rc = pa_stream_connect_record(s, device, &a, PA_STREAM_NOFLAGS);
    } else {
      // Each stream learns its own: what stretched another (on another
      // device, or in another call's start) says nothing of this one.
      role.target_frames = kFirstTargetFrames;
      role.underflows = 0;
      const pa_buffer_attr a = playback_attr(role);
      if (r == kOutput) pa_stream_set_underflow_callback(s, &PulseDriver::on_underflow, this);
      rc = pa_stream_connect_playback(s, device, &a, flags, nullptr, nullptr);
    }
    if (rc < 0) close_stream(role);
  }

  Role* role_of(pa_stream* s) {
    for (Role& r : roles_)
      if (r.stream == s) return &r;
    return nullptr;
  }

  static void on_stream_state(pa_stream* s, void* self) {
    auto* d = static_cast<PulseDriver*>(self);
    Role* role = d->role_of(s);
    if (!role) return;
    switch (pa_stream_get_state(s)) {
      case PA_STREAM_READY:
        role->failures = 0;
        d->on_stream_moved(s, self);
        d->schedule_latency_report();
        break;
      case PA_STREAM_FAILED:
      case PA_STREAM_TERMINATED:
        // Its device went away under it (or was refused): the default takes over.
        // Twice refused: try the default; then wait for the devices to change.
        if (d->ready_ && pa_context_get_state(d->ctx_) == PA_CONTEXT_READY && role->failures < 4) {
          const int failures = role->failures + 1;
          d->ask_reopen(static_cast<RoleId>(role - d->roles_.data()));
          role->failures = failures;
        }
        break;
      default:
        break;
    }
  }

  static void on_stream_moved(pa_stream* s, void* self) {
    auto* d = static_cast<PulseDriver*>(self);
    if (Role* role = d->role_of(s)) {
      const char* n = pa_stream_get_device_name(s);
      role->device = n ? n : "";
    }
  }

  // The speaker ran dry: the microphone's and the speaker's clocks disagree
  // more than the buffer covers. Stretch it a frame, at most once a second,
  // once the stream has settled.
  static void on_underflow(pa_stream* s, void* self) {
    auto* d = static_cast<PulseDriver*>(self);
    Role& role = d->roles_[kOutput];
    if (role.stream != s) return;
    const pa_usec_t now = pa_rtclock_now();
    if (!role.first_write || now - role.first_write < kSettleUs) return;
    if (++role.underflows < 3 || now - role.last_stretch < 1000000) return;
    if (role.target_frames >= kMaxTargetFrames) return;
    role.underflows = 0;
    role.last_stretch = now;
    ++role.target_frames;
    const pa_buffer_attr a = d->playback_attr(role);
    unref(pa_stream_set_buffer_attr(s, &a, nullptr, nullptr));
  }

  void schedule_latency_report() {
    if (latency_timer_) return;
    latency_timer_ = timer(kLatencyReportMs, &PulseDriver::on_latency_report);
  }

  static void on_latency_report(pa_mainloop_api* a, pa_time_event* e, const timeval*, void* self) {
    auto* d = static_cast<PulseDriver*>(self);
    a->time_free(e);
    d->latency_timer_ = nullptr;
    d->timing_pending_ = 0;
    for (RoleId r : {kInput, kOutput}) {
      pa_stream* s = d->roles_[r].stream;
      if (!s || pa_stream_get_state(s) != PA_STREAM_READY) continue;
      if (pa_operation* op = pa_stream_update_timing_info(s, &PulseDriver::on_timing, self)) {
        ++d->timing_pending_;
        pa_operation_unref(op);
      }
    }
  }

  // Both streams' timing is fresh: report what a sound takes through them.
  static void on_timing(pa_stream*, int, void* self) {
    auto* d = static_cast<PulseDriver*>(self);
    if (--d->timing_pending_ > 0) return;
    auto ms = [](pa_stream* s) {
      pa_usec_t us = 0;
      int negative = 0;
      if (!s || pa_stream_get_state(s) != PA_STREAM_READY ||
          pa_stream_get_latency(s, &us, &negative) < 0)
        return -1;
      return negative ? 0 : static_cast<int>(us / 1000);
    };
    const int in = ms(d->roles_[kInput].stream), out = ms(d->roles_[kOutput].stream);
    d->in_latency_ms_ = in;
    d->out_latency_ms_ = out;
    if (in >= 0 && out >= 0)
      d->say("Sound latency: microphone " + std::to_string(in) + " ms, speaker " +
             std::to_string(out) + " ms");
  }

  // Microphone data, in whatever pieces the server sends, cut into frames;
  // each complete frame runs the pipeline at once.
  static void on_read(pa_stream* s, size_t, void* self) {
    auto* d = static_cast<PulseDriver*>(self);
    const void* data = nullptr;
    size_t n = 0;
    // The server sends many small pieces, one per callback: each library
    // call costs, so peek until it says there is nothing more.
    while (pa_stream_peek(s, &data, &n) == 0 && n > 0) {
      d->take(static_cast<const int16_t*>(data), n / sizeof(int16_t));  // null: a hole
      pa_stream_drop(s);
    }
    if (d->captured_count_ == 0) return;
    for (size_t i = 0; i < d->captured_count_; ++i)
      d->tick(d->captured_[i].data(), d->stream_rate_);
    d->captured_count_ = 0;
    const pa_usec_t now = d->last_frame_ = pa_rtclock_now();
    // Nothing else is needed before the next frame is complete. Woken by the
    // nap with the frame there, the next one is reckoned from when this one
    // was due, not from now: a nap from now would fall behind the source by
    // the margin every frame. Woken by the data itself, from now.
    const bool nap_woke = d->nap_end_ && now >= d->nap_end_ && now - d->nap_end_ < kNapLateUs;
    const pa_usec_t due = nap_woke ? d->nap_end_ - kNapLateUs : now;
    const size_t frame = sound::frame_samples(d->stream_rate_);
    const pa_usec_t left = (frame - d->partial_fill_) * 1000000ull / d->stream_rate_;
    d->nap_end_ = due + left + kNapLateUs;
    d->loop_.nap_until(d->nap_end_);
  }

  void take(const int16_t* pcm, size_t samples) {
    const size_t frame = sound::frame_samples(stream_rate_);
    while (samples > 0) {
      const size_t k = std::min(samples, frame - partial_fill_);
      if (pcm)
        std::copy(pcm, pcm + k, partial_.begin() + partial_fill_);
      else
        std::fill(partial_.begin() + partial_fill_, partial_.begin() + partial_fill_ + k, 0);
      partial_fill_ += k;
      samples -= k;
      if (pcm) pcm += k;
      if (partial_fill_ < frame) break;
      partial_fill_ = 0;
      // A burst after a stall: only the latest frames run, to keep the delay short.
      if (captured_count_ == kMaxCapturedFrames) {
        std::rotate(captured_.begin(), captured_.begin() + 1, captured_.end());
        --captured_count_;
      }
      captured_[captured_count_++] = partial_;
    }
  }

  // No microphone frame for a while (no server, a stalled device): the media
  // goes on at its own pace.
  static void on_pace(pa_mainloop_api* a, pa_time_event* e, const timeval*, void* self) {
    auto* d = static_cast<PulseDriver*>(self);
    const pa_usec_t quiet = pa_rtclock_now() - d->last_frame_;
    long next_ms = kFrameMs;
    if (quiet < kStallMs * 1000) {
      next_ms = static_cast<long>((kStallMs * 1000 - quiet) / 1000) + 1;
    } else {
      sound::AnyFrame silence{};
      d->tick(silence.data(), d->wanted_rate_);
    }
    timeval tv{};
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, static_cast<pa_usec_t>(next_ms) * 1000);
    a->time_restart(e, &tv);
  }

  // A wideband call asks for 16 kHz: the streams reopen at that rate, so the
  // server converts, not the engine.
  void request_rate(int rate) override {
    if (rate == kSampleRate || rate == sound::kWideRate) wanted_rate_ = rate;
  }

  // --- the pipeline, under the loop's lock ------------------------------------

  void tick(const int16_t* in, int rate) {
    if (!running_ || !sink_) return;
    out_.fill(0);
    ring_.fill(0);
    sink_->process(in, out_.data(), ring_.data(), rate);
    play(out_.data(), ring_.data(), rate);
  }

  void play(const int16_t* out, const int16_t* ring, int rate) {
    const size_t n = sound::frame_samples(rate);
    const bool ringing = std::any_of(ring, ring + n, [](int16_t v) { return v != 0; });
    if (!ready_) return;
    if (wanted_rate_ != stream_rate_ && running_) {
      stream_rate_ = wanted_rate_;
      for (int r = 0; r < kRoles; ++r) ask_reopen(static_cast<RoleId>(r));
      return;
    }
    if (rate != stream_rate_) return;  // made for the streams just replaced
    write(roles_[kOutput], out, frame_bytes(rate));
    // The ring stream is fed only while something rings; it then idles.
    if (ringing) write(roles_[kRing], ring, frame_bytes(rate));
  }

  // Writes a frame whenever the stream has room for one, but for a frame
  // left out now and then when the speaker falls behind (SpeakerDrops).
  void write(Role& role, const int16_t* pcm, uint32_t bytes) {
    pa_stream* s = role.stream;
    if (!s || pa_stream_get_state(s) != PA_STREAM_READY) return;
    const size_t room = pa_stream_writable_size(s);
    if (room == static_cast<size_t>(-1) || room < bytes) return;
    const pa_buffer_attr* a = pa_stream_get_buffer_attr(s);
    if (!role.drops.take(room, a ? a->tlength : 0, bytes, role.target_frames)) return;
    if (!role.first_write) role.first_write = pa_rtclock_now();
    pa_stream_write(s, pcm, bytes, nullptr, 0, PA_SEEK_RELATIVE);
  }

  mutable PulseLoop loop_;
  bool started_ = false;
  pa_context* ctx_ = nullptr;
  pa_time_event* retry_timer_ = nullptr;
  pa_time_event* latency_timer_ = nullptr;
  pa_defer_event* reopen_event_ = nullptr;
  pa_time_event* pace_timer_ = nullptr;  // while running
  int retry_ms_ = kFirstRetryMs;
  int lists_pending_ = 0;
  std::atomic<bool> ready_{false}, failed_once_{false};
  bool had_server_ = false;
  PulseDevices devices_, incoming_;
  std::vector<Device> published_;
  std::array<Role, kRoles> roles_;
  std::vector<pa_stream*> closing_;  // closed while being created: see close_stream
  std::atomic<int> in_latency_ms_{-1}, out_latency_ms_{-1};
  int timing_pending_ = 0;

  int stream_rate_ = kSampleRate;  // the streams' rate (under the loop's lock)
  std::atomic<int> wanted_rate_{kSampleRate};
  // The loop's thread, under its lock: the microphone's frame being filled,
  // the frames complete in one read, and what the pipeline gives back.
  sound::AnyFrame partial_{};
  size_t partial_fill_ = 0;
  std::array<sound::AnyFrame, kMaxCapturedFrames> captured_{};
  size_t captured_count_ = 0;
  pa_usec_t last_frame_ = 0;  // when a microphone frame ran last
  pa_usec_t nap_end_ = 0;     // when the nap after it ends
  sound::AnyFrame out_{}, ring_{};
  FrameSink* sink_ = nullptr;
  FrameSink* listener_ = nullptr;  // under the loop's lock
  std::atomic<bool> running_{false};
};

}  // namespace

std::unique_ptr<AudioDriver> make_pulse_driver(bool need_server, std::string* error) {
  auto d = std::make_unique<PulseDriver>();
  if (!d->init(need_server, error)) return nullptr;
  return d;
}

}  // namespace kalvane::audio
