// The engine in this process against the test peer: registration and a call
// through the C interface, with a callback that calls back into the engine
// (which must neither deadlock nor lose the event order).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "iaxc.h"
#include "peer_process.h"

namespace {

using kalvane::test::JsonField;
using kalvane::test::PeerProcess;

// The callback on_event appends engine events to a shared vector under a mutex and wakes the test,
// which walks that vector through WaitEvent with a cursor of its own. Because the cursor only
// moves forward, the waits for registration, answer and release also check that these events come
// in that order. The first answered event makes the callback send a digit, and the test then looks
// for that digit at the peer. The run ends by unregistering, shutting down and checking that the
// vector no longer grows.
std::mutex mutex;
std::condition_variable changed;
std::vector<iaxc_event> events;
bool dtmf_sent_from_callback = false;

int on_event(iaxc_event e) {
  const bool answered = e.type == IAXC_EVENT_STATE && (e.ev.call.state & IAXC_CALL_STATE_COMPLETE);
  bool send = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(e);
    // The flag is tested and set under the lock, so only the first COMPLETE event sends a digit,
    // even if later state events carry that bit too.
    if (answered && !dtmf_sent_from_callback) send = dtmf_sent_from_callback = true;
  }
  changed.notify_all();
  // This call comes after the lock is released: std::mutex is not recursive, so an event reported
  // from inside the call would block in on_event if the lock were still held.
  if (send) iaxc_send_dtmf('9');  // back into the engine from its own thread
  return 0;
}

// Waits until an event satisfies pred; returns it (type 0 on timeout).
iaxc_event WaitEvent(const std::function<bool(const iaxc_event &)> &pred, size_t *from) {
  std::unique_lock<std::mutex> lock(mutex);
  iaxc_event found{};
  // The predicate runs with the lock held and resumes where the last search stopped. A match at
  // index 2 leaves the cursor at 3, so that event is not found twice; skipped events are not
  // looked at again. On a timeout the cursor stands at the end of what was searched.
  changed.wait_for(lock, std::chrono::seconds(15), [&] {
    for (; *from < events.size(); ++*from) {
      if (pred(events[*from])) {
        found = events[(*from)++];
        return true;
      }
    }
    return false;
  });
  return found;
}

TEST(EngineAgainstPeer, RegistersCallsAndTakesCallsFromItsCallback) {
  PeerProcess peer({PYTHON3, IAXPEER_PY, "--port", "0", "--user", "alice:s3cret",
                    "--require-calltoken", "--on-new", "answer", "--answer-delay", "100"});
  const std::string listening = peer.WaitFor("\"event\": \"listening\"", 10000);
  ASSERT_FALSE(listening.empty()) << "the test peer did not start";
  const std::string host = "127.0.0.1:" + JsonField(listening, "port");

  setenv("KALVANE_AUDIO_DRIVER", "null", 1);
  iaxc_set_preferred_source_udp_port(0);
  iaxc_set_event_callback(on_event);
  ASSERT_EQ(iaxc_initialize(IAXC_AUDIO_SOUNDCARD, 2), 0);
  iaxc_set_callerid("Alice Example", "1001");
  ASSERT_EQ(iaxc_start_processing_thread(), 0);

  size_t cursor = 0;
  const int id = iaxc_register("alice", "s3cret", host.c_str());
  ASSERT_GE(id, 0);
  const iaxc_event reg =
      WaitEvent([](const iaxc_event &e) { return e.type == IAXC_EVENT_REGISTRATION; }, &cursor);
  ASSERT_EQ(reg.type, IAXC_EVENT_REGISTRATION) << "no registration event";
  EXPECT_EQ(reg.ev.reg.id, id);
  EXPECT_EQ(reg.ev.reg.reply, IAXC_REGISTRATION_REPLY_ACK);
  EXPECT_FALSE(peer.WaitFor("\"event\": \"registered\"", 5000).empty());

  const std::string dial = "alice:s3cret@" + host + "/200";
  // No call has been placed before this one, so it is expected on appearance 0, the number the
  // later checks use.
  ASSERT_EQ(iaxc_call(dial.c_str()), 0);
  const iaxc_event up = WaitEvent(
      [](const iaxc_event &e) {
        return e.type == IAXC_EVENT_STATE && (e.ev.call.state & IAXC_CALL_STATE_COMPLETE);
      },
      &cursor);
  ASSERT_EQ(up.type, IAXC_EVENT_STATE) << "the call was not answered";
  EXPECT_EQ(up.ev.call.callNo, 0);
  EXPECT_STREQ(up.ev.call.remote, "200");
  // The expected name is the dial string after its last @, that is host, port and "/200", without
  // the user and password.
  EXPECT_EQ(std::string(up.ev.call.remote_name), dial.substr(dial.rfind('@') + 1));
  EXPECT_STREQ(up.ev.call.local, "Alice Example");
  // Clearing the lowest set bit gives zero for a single format: 4 & 3 is 0, while 6 & 5 is 4. Zero
  // passes this test too, hence the separate check that follows.
  EXPECT_EQ(up.ev.call.format & (up.ev.call.format - 1), 0) << "one format bit";
  EXPECT_NE(up.ev.call.format, 0);
  EXPECT_FALSE(peer.WaitFor("\"digit\": \"9\"", 10000).empty())
      << "the digit sent from the callback did not arrive";

  iaxc_dump_call();
  EXPECT_FALSE(peer.WaitFor("\"event\": \"hangup\"", 10000).empty());
  const iaxc_event freed = WaitEvent(
      [](const iaxc_event &e) {
        return e.type == IAXC_EVENT_STATE && e.ev.call.callNo == 0 &&
               !(e.ev.call.state & IAXC_CALL_STATE_ACTIVE);
      },
      &cursor);
  EXPECT_EQ(freed.type, IAXC_EVENT_STATE) << "the appearance was not freed";

  iaxc_unregister(id);
  EXPECT_FALSE(peer.WaitFor("\"event\": \"unregistered\"", 10000).empty());
  iaxc_stop_processing_thread();
  iaxc_shutdown();
  // The lambda limits the lock to reading the size. Holding it through the sleep would block a
  // late callback and hide the very event this check looks for.
  const size_t after = [] {
    std::lock_guard<std::mutex> lock(mutex);
    return events.size();
  }();
  iaxc_millisleep(200);
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(events.size(), after) << "events after shutdown";
}

}  // namespace
