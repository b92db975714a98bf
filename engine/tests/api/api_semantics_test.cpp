// The C interface's promises that need no far end: appearances and
// selection, the fields of state events, bad input, re-initialising, and
// delivery of events on the calling thread in order.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "event_log.h"
#include "iaxc.h"
#include "kalvane_version.h"
#include "transport/udp_socket.h"

namespace kalvane::api {
namespace {

using testing::EventLog;
using testing::is_state;
using testing::is_text;

// Calls the C interface from the test's own thread, with calls dialled to a local socket that
// stays silent, so they remain outgoing for as long as a test needs. Where no processing thread
// runs, events arrive before the call that caused them returns, which lets the tests compare exact
// lists of them. states() empties the shared log after each step; events left there would be
// counted in the next. The constant is the state of a dialled call that has not been answered.
constexpr int kActiveOut = IAXC_CALL_STATE_ACTIVE | IAXC_CALL_STATE_OUTGOING;

class Api : public ::testing::Test {
 protected:
  // Kept open but never read: its port takes the engine's packets instead of the system refusing
  // them, so calls stay pending.
  transport::UdpSocket silent;  // a host that never answers
  std::string target;

  void SetUp() override {
    transport::UdpSocket::Options o;
    o.preferred_port = 0;
    o.local_address = transport::SocketAddress::loopback_v4(0);
    ASSERT_TRUE(silent.open(o));
    target = "127.0.0.1:" + std::to_string(silent.local_port());
    EventLog::instance().clear();
    // A hook left by an earlier test could refer to variables that no longer exist.
    EventLog::instance().set_hook(nullptr);
    iaxc_set_preferred_source_udp_port(0);
    ASSERT_EQ(iaxc_initialize(IAXC_AUDIO_FILE, 2), 0);
    iaxc_set_event_callback(&EventLog::callback);
    // Emptied once more, so that the first states() of a test holds nothing from the setup.
    EventLog::instance().clear();
  }
  void TearDown() override {
    iaxc_shutdown();
    iaxc_set_event_callback(nullptr);
  }
  std::string dial(const std::string& number) { return "bob:Pa55word@" + target + "/" + number; }
  // Takes everything out of the log and keeps only the state events. Texts are lost with it, so a
  // test that wants one must look for it first.
  std::vector<iaxc_event> states() {
    std::vector<iaxc_event> out;
    for (const iaxc_event& e : EventLog::instance().take()) {
      if (e.type == IAXC_EVENT_STATE) out.push_back(e);
    }
    return out;
  }
};

TEST_F(Api, CallsTakeTheSelectedOrFirstFreeAppearanceAndSelectIt) {
  iaxc_set_callerid("Reception", "200");
  EXPECT_EQ(iaxc_selected_call(), 0);
  ASSERT_EQ(iaxc_call(dial("2001").c_str()), 0);
  auto s = states();  // delivered before iaxc_call returned
  // Must stop the test on failure, as the lines below index into the list.
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].next, nullptr);
  EXPECT_EQ(s[0].ev.call.callNo, 0);
  EXPECT_EQ(s[0].ev.call.state, kActiveOut | IAXC_CALL_STATE_SELECTED);
  EXPECT_EQ(s[0].ev.call.format, 0);
  EXPECT_STREQ(s[0].ev.call.remote, "2001");
  // What remains after the last '@' is the host, port and number, so neither user nor password is
  // shown.
  EXPECT_EQ(std::string(s[0].ev.call.remote_name),
            dial("2001").substr(dial("2001").rfind('@') + 1));
  // The local side shows the caller ID's name, not its number.
  EXPECT_STREQ(s[0].ev.call.local, "Reception");
  EXPECT_STREQ(s[0].ev.call.local_context, "default");

  // Selecting the free appearance 1 reports the old selection, then the new.
  ASSERT_EQ(iaxc_select_call(1), 0);
  s = states();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_TRUE(is_state(s[0], 0));
  EXPECT_EQ(s[0].ev.call.state, kActiveOut);
  EXPECT_TRUE(is_state(s[1], 1));
  EXPECT_EQ(s[1].ev.call.state, IAXC_CALL_STATE_SELECTED);

  // Appearance 1 was already selected and free, so the call goes there and nothing else changes
  // selection: a single event.
  ASSERT_EQ(iaxc_call(dial("2002").c_str()), 1);
  s = states();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].ev.call.state, kActiveOut | IAXC_CALL_STATE_SELECTED);

  // Both busy now.
  EXPECT_EQ(iaxc_call(dial("2003").c_str()), -1);
  iaxc_event e;
  // A limit of 0: the text must already be in the log, as it was delivered before iaxc_call
  // returned.
  EXPECT_TRUE(EventLog::instance().wait_for(
      [](const iaxc_event& x) { return is_text(x, "No free call appearances"); }, &e, 0));

  // Hanging up the selected call frees its appearance, which stays selected.
  iaxc_dump_call();
  s = states();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_TRUE(is_state(s[0], 1));
  EXPECT_EQ(s[0].ev.call.state, IAXC_CALL_STATE_SELECTED);
  EXPECT_STREQ(s[0].ev.call.remote, "");

  // With appearance 1 selected and free, the next call goes there again.
  ASSERT_EQ(iaxc_call(dial("2004").c_str()), 1);
  // Only empties the log for the next step.
  states();

  // Selecting none: only the old selection is reported.
  ASSERT_EQ(iaxc_select_call(-1), 0);
  s = states();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].ev.call.state, kActiveOut);
  EXPECT_EQ(iaxc_selected_call(), -1);
  iaxc_dump_call();  // nothing selected: nothing happens
  iaxc_send_dtmf('1');
  EXPECT_TRUE(states().empty());
  EXPECT_EQ(iaxc_select_call(2), -1) << "out of range";
  // -1 stands for no selection, so with two appearances the valid values are -1, 0 and 1.
  EXPECT_EQ(iaxc_select_call(-2), -1);

  // With nothing selected a call takes the first free appearance.
  ASSERT_EQ(iaxc_select_call(0), 0);
  // Hangs up the call on 0 and then selects nothing. Appearance 1 is still busy with 2004, so 0 is
  // the free one the next call has to find and select.
  iaxc_dump_call();
  ASSERT_EQ(iaxc_select_call(-1), 0);
  states();
  ASSERT_EQ(iaxc_call(dial("2005").c_str()), 0);
  EXPECT_EQ(iaxc_selected_call(), 0);

  for (const iaxc_event& t : EventLog::instance().take()) {
    if (t.type == IAXC_EVENT_TEXT) {
      EXPECT_EQ(std::string(t.ev.text.message).find("Pa55word"), std::string::npos)
          << t.ev.text.message;
    }
  }
}

TEST_F(Api, BadInputIsRefused) {
  // One character over the limit: 255 is accepted, as the registration with `longest` shows, and
  // 256 is refused in each of the three fields.
  const std::string long_field(256, 'x');
  const std::string longest(255, 'x');
  EXPECT_EQ(iaxc_register(nullptr, "p", "host"), -1);
  EXPECT_EQ(iaxc_register("u", nullptr, "host"), -1);
  EXPECT_EQ(iaxc_register("u", "p", nullptr), -1);
  EXPECT_EQ(iaxc_register("u", "p", ""), -1);
  EXPECT_EQ(iaxc_register(long_field.c_str(), "p", "host"), -1);
  EXPECT_EQ(iaxc_register("u", long_field.c_str(), "host"), -1);
  EXPECT_EQ(iaxc_register("u", "p", long_field.c_str()), -1);
  EXPECT_EQ(iaxc_register("u", "p", "host:99999"), -1);
  const int a = iaxc_register(longest.c_str(), "p", target.c_str());
  const int b = iaxc_register("u", "p", target.c_str());
  EXPECT_GT(a, 0);
  EXPECT_GT(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(iaxc_unregister(b), 0);
  // An id that was not handed out here, unlike `b`, which has just been released.
  EXPECT_EQ(iaxc_unregister(b + 100), -1);

  // The second row has no password and is still accepted, although iaxc_register refuses a null
  // one. User and host are required here as well.
  const struct {
    const char *user, *pass, *host;
    int flags, result;
  } security[] = {
      {"u", "p", target.c_str(), IAXC_ENCRYPTION_REQUIRED, 0},
      {"u", nullptr, target.c_str(), IAXC_ENCRYPTION_OFF | IAXC_SECURITY_NO_PLAINTEXT, 0},
      {nullptr, "p", target.c_str(), IAXC_ENCRYPTION_OFF, -1},
      {"u", "p", nullptr, IAXC_ENCRYPTION_OFF, -1},
      {"u", "p", "", IAXC_ENCRYPTION_OFF, -1},
      {"u", "p", "host:99999", IAXC_ENCRYPTION_OFF, -1},
      {"u", "p", target.c_str(), 3, -1},      // no such policy
      {"u", "p", target.c_str(), 0x200, -1},  // unknown flag
      {long_field.c_str(), "p", target.c_str(), IAXC_ENCRYPTION_OFF, -1},
  };
  for (const auto& c : security) {
    EXPECT_EQ(iaxc_set_account_security(c.user, c.pass, c.host, c.flags), c.result)
        << (c.host ? c.host : "(null)") << " " << c.flags;
  }

  EXPECT_EQ(iaxc_call(nullptr), -1);
  EXPECT_EQ(iaxc_call(""), -1);
  EXPECT_EQ(iaxc_call(("u:p@" + target + "/" + std::string(300, '1')).c_str()), -1);
  // The host is missing. The password in the string must not turn up in a text about the refusal,
  // which the loop at the end checks.
  EXPECT_EQ(iaxc_call("u:secretpw@/2001"), -1);
  EXPECT_EQ(iaxc_blind_transfer_call(0, "100"), -1) << "no call there";
  EXPECT_EQ(iaxc_quelch(5, 1), -1);

  // The sound check's bounds: nothing negative, at most ten minutes kept.
  short kept[4] = {7, 7, 7, 7};
  EXPECT_EQ(iaxc_mic_check_start(-1), -1);
  // Ten minutes at 8000 samples a second are 4,800,000 samples. One more is refused here, and
  // exactly that many are accepted below.
  EXPECT_EQ(iaxc_mic_check_start(10L * 60 * 8000 + 1), -1);
  EXPECT_EQ(iaxc_mic_check_take(nullptr, 4), 0);
  EXPECT_EQ(iaxc_mic_check_take(kept, -4), 0);
  EXPECT_EQ(iaxc_mic_check_start(10L * 60 * 8000), 0);
  // Starting again without a stop in between is allowed.
  EXPECT_EQ(iaxc_mic_check_start(4), 0);
  iaxc_mic_check_stop();
  // How much was recorded depends on timing, so only the upper bound is checked.
  EXPECT_LE(iaxc_mic_check_take(kept, 4), 4);
  for (const iaxc_event& t : EventLog::instance().take()) {
    if (t.type == IAXC_EVENT_TEXT) {
      EXPECT_EQ(std::string(t.ev.text.message).find("secretpw"), std::string::npos);
    }
  }
}

TEST_F(Api, CallbackMayCallBackInAndEventsKeepTheirOrder) {
  std::vector<int> seen;
  // Switches to appearance 1 once, from inside the callback. Afterwards the selected call is 1, so
  // the condition fails for later events and the hook does not call itself without end.
  EventLog::instance().set_hook([&](const iaxc_event& e) {
    if (e.type != IAXC_EVENT_STATE) return;
    seen.push_back(e.ev.call.callNo * 100 + (e.ev.call.state & 0xFF));
    // Re-entering from the callback: the engine lock is not held here.
    if (e.ev.call.callNo == 0 && (e.ev.call.state & IAXC_CALL_STATE_SELECTED) &&
        iaxc_selected_call() == 0) {
      iaxc_select_call(1);  // its events queue behind this one
    }
  });
  ASSERT_EQ(iaxc_call(dial("1").c_str()), 0);
  // Removed before TearDown, whose events should no longer go into `seen`.
  EventLog::instance().set_hook(nullptr);
  // The new call on 0 selected, then the two events of the switch made in the callback: 0 loses
  // the selection, 1 gains it.
  const std::vector<int> expected{0 * 100 + (kActiveOut | IAXC_CALL_STATE_SELECTED),
                                  0 * 100 + kActiveOut, 1 * 100 + IAXC_CALL_STATE_SELECTED};
  EXPECT_EQ(seen, expected);
}

TEST_F(Api, FunctionsWorkFromManyThreadsAtOnce) {
  ASSERT_EQ(iaxc_start_processing_thread(), 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop changes it while the threads run; it makes
    // neighbouring threads start on different appearances.
    threads.emplace_back([this, t] {
      for (int i = 0; i < 50; ++i) {
        iaxc_select_call((i + t) % 2);
        // The call may fail while both appearances are busy. The hangup applies to whatever is
        // selected at that moment, which can be another thread's call, so the loops may leave
        // calls behind; the lines after the join hang those up.
        if (iaxc_call(dial(std::to_string(i)).c_str()) >= 0) iaxc_dump_call();
        iaxc_set_filters(i);
        iaxc_get_filters();
      }
    });
  }
  for (auto& th : threads) th.join();
  // With the thread stopped, the events of the calls below come on this thread again and can be
  // counted at once.
  EXPECT_EQ(iaxc_stop_processing_thread(), 0);
  // Every appearance ended free again.
  iaxc_select_call(0);
  iaxc_dump_call();
  iaxc_select_call(1);
  iaxc_dump_call();
  EventLog::instance().take();
  iaxc_select_call(0);
  auto s = states();
  // The selection moves from 1 to 0: first appearance 1, free and no longer selected, then 0 with
  // only the selected bit.
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].ev.call.state, 0);
  EXPECT_EQ(s[1].ev.call.state, IAXC_CALL_STATE_SELECTED);
}

TEST(ApiLifecycle, TakenPortFallsBackToAFreeOneAndSaysSo) {
  transport::UdpSocket squatter;
  transport::UdpSocket::Options o;
  o.preferred_port = 0;
  ASSERT_TRUE(squatter.open(o));
  // The port the system gave the squatter is then requested for the engine, so it is sure to be in
  // use.
  const int taken = squatter.local_port();
  EventLog::instance().clear();
  iaxc_set_event_callback(&EventLog::callback);
  iaxc_set_preferred_source_udp_port(taken);
  ASSERT_EQ(iaxc_initialize(IAXC_AUDIO_FILE, 1), 0);
  iaxc_event e;
  // The notice comes during iaxc_initialize, so the callback had to be set before it, and a limit
  // of 0 is enough.
  EXPECT_TRUE(EventLog::instance().wait_for(
      [&](const iaxc_event& x) { return is_text(x, "UDP port " + std::to_string(taken)); }, &e, 0));
  iaxc_shutdown();
  iaxc_set_event_callback(nullptr);
  // The preference is kept outside the engine and outlives the shutdown, so it is put back for
  // later tests.
  iaxc_set_preferred_source_udp_port(0);
}

TEST(ApiLifecycle, InitialiseShutdownAndAgain) {
  iaxc_set_preferred_source_udp_port(0);
  // At least one appearance is needed, and 42 on the next line is not an audio mode.
  EXPECT_EQ(iaxc_initialize(IAXC_AUDIO_FILE, 0), -1);
  EXPECT_EQ(iaxc_initialize(42, 2), -1);
  EXPECT_EQ(iaxc_call("a:b@127.0.0.1/1"), -1) << "no engine yet";
  iaxc_shutdown();  // nothing to shut down: harmless
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(iaxc_initialize(IAXC_AUDIO_SOUNDCARD, 1), 0) << round;
    EXPECT_EQ(iaxc_initialize(IAXC_AUDIO_SOUNDCARD, 1), -1) << "already running";
    EXPECT_EQ(iaxc_start_processing_thread(), 0);
    // Succeeds as soon as the call is started; its outcome is not awaited, so the engine is shut
    // down with the call still open.
    EXPECT_EQ(iaxc_call("a:b@127.0.0.1:9/1"), 0);
    iaxc_shutdown();
    iaxc_shutdown();
  }
  char version[256];
  // Compares pointers: the function returns the very buffer it was given.
  EXPECT_EQ(iaxc_version(version), version);
  EXPECT_EQ(std::string(version), "Kalvane IAX2 engine " KALVANE_VERSION);
}

}  // namespace
}  // namespace kalvane::api
