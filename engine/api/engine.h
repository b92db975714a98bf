// The engine behind the iaxc_* interface: one UDP socket, the call
// appearances, the registrations, the media side and the processing thread.
// Every method except the thread's own loop runs with the engine lock held
// (see iaxc.cpp); events leave through the EventQueue.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/admission.h"
#include "api/call_numbers.h"
#include "api/change_debounce.h"
#include "api/event_queue.h"
#include "api/name_cache.h"
#include "api/resume_watch.h"
#include "media/media_engine.h"
#include "protocol/clock.h"
#include "session/call.h"
#include "session/registration.h"
#include "transport/netlink_watch.h"
#include "transport/resolver.h"
#include "transport/udp_socket.h"

namespace kalvane::api {

using session::Millis;

using kalvane::monotonic_ms;

// What poll() waits for a thread whose next deadline is `next` at `now`:
// -1 (until woken) for kNever, 0 when due, else the milliseconds left.
int poll_timeout(Millis next, Millis now);

class Engine {
 public:
  Engine(EventQueue& events, int calls);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Opens the socket and the media side. 0 on success.
  int open(int audio_mode, int preferred_port);
  media::MediaEngine& media() { return *media_; }
  // The sound devices as the C interface lists them; the list and its names
  // stay valid until the next call.
  int audio_devices(iaxc_audio_device** devs, int* count, int* input, int* output, int* ring);
  transport::UdpSocket& socket() { return socket_; }

  // Registrations.
  int add_registration(const std::string& user, const std::string& password,
                       const std::string& host);
  int release_registration(int id);
  int set_account_security(const std::string& user, const std::string& pass,
                           const std::string& host, int flags);

  // Calls.
  void set_caller_id(const std::string& name, const std::string& number);
  void set_formats(int preferred, int allowed);
  // Calls from addresses that are neither our servers nor peers we called.
  void set_accept_direct_calls(bool on);
  int place_call(const std::string& dial);
  void answer(int appearance);
  void reject_selected();
  // Refuses the call ringing in at appearance i; busy: as "User busy".
  void reject(int i, bool busy);
  int select(int appearance);
  int selected() const { return selected_; }
  // The registration the incoming call at `appearance` came through; -1
  // for none, an outgoing call or a free appearance that held none.
  int call_registration(int appearance) const;
  void hang_up_selected();
  int quelch(int appearance, bool music_on_hold);
  int unquelch(int appearance);
  int blind_transfer(int appearance, const std::string& number);
  int conference_join(int appearance);
  int conference_leave(int appearance);
  const std::vector<int>& conference() const { return conference_; }
  int record_start(int appearance, const std::string& path);
  int record_stop(int appearance);
  bool recording(int appearance) const;
  void send_dtmf(char digit);

  // Shutdown: hangs up every call and releases every registration.
  void hang_up_all();
  // Nothing left in flight: no call, no registration, no unacknowledged end.
  bool idle() const;

  // Processing, run by the processing thread.
  void process(Millis now);
  Millis next_wake() const;

  // Hooks of the media side (audio thread): no engine lock taken here.
  void queue_voice(int call, int format, const uint8_t* data, size_t size, bool cng);

 private:
  struct Appearance;
  struct RegistrationEntry;
  class CallAdapter;
  class RegistrationAdapter;

  void receive_datagrams(Millis now);
  void handle_datagram(const transport::SocketAddress& from, const uint8_t* data, size_t size,
                       Millis now);
  // `a`: the appearance the frame's header named (null: none of ours).
  void handle_full(const transport::SocketAddress& from, Appearance* a, const proto::FullFrame& f,
                   Millis now);
  void handle_new(const transport::SocketAddress& from, const proto::FullFrame& f, Millis now);
  void answer_poke(const transport::SocketAddress& from, const proto::FullFrame& f, Millis now);
  // False when the NEW is not to start a call (its one reply, if any, sent).
  bool admit_new(const transport::SocketAddress& from, const proto::FullFrame& f, Millis now);
  bool is_own_server(const transport::SocketAddress& from) const;
  int registration_for_new(const transport::SocketAddress& from, const std::string& called) const;
  void remember_called_peer(const transport::SocketAddress& to);
  void tell_refused(const transport::SocketAddress& from, const std::string& why, Millis now);
  // One unsequenced reply for a frame we keep no call for (REJECT, PONG...).
  void reply_stateless(const transport::SocketAddress& from, const proto::FullFrame& f,
                       uint64_t subclass, const std::string& cause, int cause_code);
  void take_resolver_results(Millis now);
  void send_queued_voice(Millis now);
  void run_timers(Millis now);
  void settle(Millis now);

  void transmit(const transport::SocketAddress& to, const session::Datagram& datagram);
  // From one local address (empty: the routing table's choice); false when
  // it could not be sent.
  bool transmit_from(const transport::SocketAddress& from, const transport::SocketAddress& to,
                     const session::Datagram& datagram);
  void text(int type, int call, const std::string& message);
  void emit_state(int appearance);
  void change_selection(int appearance);
  bool in_conference(int appearance) const;
  void end_conference();
  int find_free_appearance() const;
  // 0 when every number is in use or quarantined.
  uint16_t new_call_number();
  bool call_number_in_use(uint16_t number) const;
  void start_resolve(RegistrationEntry& entry);
  // False (with a text, the appearance left free) when no call number is free.
  bool start_outgoing(int appearance, const transport::SocketAddress& to, Millis now);
  session::Call* call_at(int appearance) const;
  // The call a datagram from `from` belongs to. A full frame carries our
  // number `dest` and the peer's `source` (0 until its first reply), and may
  // be for a closing call; a mini frame (dest 0) only the peer's, for a live one.
  Appearance* call_from(const transport::SocketAddress& from, uint16_t source, uint16_t dest) const;
  // The same for a datagram of `kind` (full or mini) as it arrived: its call
  // numbers stand in the clear even when the rest is encrypted.
  Appearance* appearance_of(const transport::SocketAddress& from, proto::DatagramKind kind,
                            const uint8_t* data) const;
  std::unique_ptr<Appearance> new_appearance(int index);

  // Account security (engine_security.cpp).
  struct SecurityEntry {
    std::string user;
    std::string host;
    std::string secret;
    int flags = IAXC_ENCRYPTION_IF_OFFERED;
  };
  session::CallSecurity security_for(const std::string& user, const std::string& host) const;
  session::CallSecurity incoming_security(const transport::SocketAddress& from) const;
  void warn_once(const std::string& account, const std::string& message);

  // Network changes and resume (engine_network_changes.cpp).
  void start_watches();
  void watch_network(Millis now);
  Millis network_wake() const;
  void network_changed(Millis now);
  void resumed(Millis now);
  void end_call_for_network(Appearance& a, const std::string& why, Millis now);
  // A lookup came back: the address to use, a kept one when the name no
  // longer resolves; empty when there is none.
  transport::SocketAddress lookup_outcome(const std::string& name,
                                          const transport::Resolver::Result& result,
                                          const transport::SocketAddress* usable, Millis now);
  void note_registration_route(RegistrationEntry& entry);
  // Registers again at once, the name looked up afresh.
  void restart_registration(RegistrationEntry& entry);

  EventQueue& events_;
  std::unique_ptr<media::MediaEngine> media_;
  std::vector<sound::Device> devices_;  // what audio_devices() last handed out
  std::vector<iaxc_audio_device> device_list_;
  transport::UdpSocket socket_;
  std::unique_ptr<transport::Resolver> resolver_;
  std::vector<std::unique_ptr<Appearance>> appearances_;
  std::vector<std::unique_ptr<Appearance>> closing_;  // ended calls awaiting acknowledgement
  std::map<int, std::unique_ptr<RegistrationEntry>> registrations_;
  int next_registration_id_ = 1;
  int selected_ = 0;
  std::vector<int> conference_;  // the legs, the selected call among them
  std::string caller_name_ = "Kalvane";
  std::string caller_number_;
  int preferred_format_ = 0;
  int allowed_formats_ = 0;
  CallNumbers call_numbers_;
  std::vector<SecurityEntry> security_;
  std::set<std::string> warned_plaintext_;  // accounts told this session

  struct Admission {
    explicit Admission(std::string secret);
    bool accept_anywhere = false;
    RateLimiter new_replies;
    RateLimiter poke_replies;
    CallTokens tokens;
    TextThrottle texts;
    CalledPeers called;
  };
  Admission admission_;

  struct QueuedVoice {
    int call;
    int format;
    bool cng;
    std::vector<uint8_t> data;
  };
  std::mutex voice_mutex_;  // the audio thread's only lock here
  std::vector<QueuedVoice> voice_queue_;
  std::atomic<bool> media_idle_{false};  // the media clock may rest

  std::unique_ptr<transport::NetlinkWatch> netlink_;
  std::unique_ptr<ResumeWatch> resume_;
  ChangeDebounce network_debounce_;
  bool route_added_ = false;  // in the burst being debounced
  Millis stale_check_at_ = session::kNever;
  Millis resumed_at_ = 0;
  NameCache names_;
};

}  // namespace kalvane::api
