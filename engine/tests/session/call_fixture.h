// A recording CallListener and a far end for whole-call tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "iaxc.h"
#include "session/call.h"
#include "tests/support/wire.h"

namespace kalvane::session::testing {

using wire::Far;
using wire::full;
using wire::ies;
using wire::is_iax;

// Stores what the call reports in public members, so a test can act first and check afterwards.
// The lists only grow until a test clears them. The stats member works the other way round: a test
// fills it in and the call reads it through receive_stats.
struct CallRecorder : CallListener {
  Datagrams sent;
  std::vector<std::string> texts;
  int state_changes = 0;
  std::vector<int> agreed;
  struct Voice {
    int format;
    uint32_t ts;
    size_t size;
  };
  std::vector<Voice> voices;
  std::vector<CallQuality> reports;
  proto::ReceiveStats stats;
  int ends = 0;

  void transmit(const Datagram& d) override { sent.push_back(d); }
  void text(int, const std::string& m) override { texts.push_back(m); }
  void state_changed() override { ++state_changes; }
  void format_agreed(int f) override { agreed.push_back(f); }
  void voice(int format, uint32_t ts, const uint8_t*, size_t size) override {
    voices.push_back({format, ts, size});
  }
  void comfort_noise(uint32_t, int) override {}
  void netstat(const CallQuality& n) override { reports.push_back(n); }
  proto::ReceiveStats receive_stats() override { return stats; }
  void ended() override { ++ends; }
  std::vector<std::string> redirects;
  void redirect(const std::string& number, const std::string& context) override {
    redirects.push_back(number + "@" + context);
  }

  bool texts_contain(const std::string& s) const {
    for (const auto& t : texts) {
      if (t.find(s) != std::string::npos) return true;
    }
    return false;
  }
};

constexpr int kUlawAlawGsm = IAXC_FORMAT_ULAW | IAXC_FORMAT_ALAW | IAXC_FORMAT_GSM;

// A dial string that does not parse gives a default DialTarget instead of a failure here, so a
// typing error in a test shows up only later.
inline OutgoingRequest request_to(const std::string& dial) {
  OutgoingRequest r;
  r.dial = dial;
  r.target = parse_dial_string(dial).value_or(DialTarget{});
  r.caller_name = "Desk";
  r.caller_number = "200";
  r.capability = kUlawAlawGsm;
  r.preferred = IAXC_FORMAT_GSM;
  return r;
}

// An outgoing call taken through ACCEPT (and ANSWER when asked).
class CallTest : public ::testing::Test {
 protected:
  // Declared before call and therefore destroyed after it, since the call goes on reporting to
  // this listener.
  CallRecorder rec;
  Far far{4000};
  std::unique_ptr<Call> call;
  Millis now = 1000;

  // Takes the frames out of rec.sent; callers that ignore the result use it to start from an empty
  // list.
  std::vector<proto::FullFrame> sent() { return far.take(rec.sent); }
  // Needs place to have run, as call is null before that. Time stands still unless a test moves
  // now.
  void deliver(const proto::FullFrame& f) { call->on_frame(f, now); }

  // The call number given to Call::place and the one told to the far end must be the same.
  void place(const std::string& dial = "bob:pw@pbx/2001") {
    call = Call::place(rec, 300, request_to(dial), now);
    far.set_our_call(300);
  }
  void accept(int format = IAXC_FORMAT_GSM) {
    proto::IeList a;
    a.add_u32(proto::ie::kFormat, static_cast<uint32_t>(format));
    deliver(far.iax(proto::iax_subclass::kAccept, a));
  }
  void control(uint64_t subclass) { deliver(far.make(proto::frame_type::kControl, subclass)); }
  // The last sent discards the replies to ACCEPT and ANSWER, so a test starts with only its own
  // traffic.
  void establish() {
    place();
    sent();
    accept();
    control(proto::control_subclass::kAnswer);
    sent();
  }
};

}  // namespace kalvane::session::testing
