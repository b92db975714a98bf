// Bytes that are no text, sent by the far end wherever the engine hands text
// up (a caller's name and number, a REGREJ cause, a TEXT frame during a
// call), through the C interface against the test peer: every event holds
// well-formed UTF-8 without control characters, and the next call is shown
// as it should be.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "event_log.h"
#include "iaxc.h"
#include "peer_process.h"
#include "protocol/text.h"

namespace {

using kalvane::test::JsonField;
using kalvane::test::PeerProcess;

using kalvane::api::testing::EventLog;

// The next event `match` accepts (type 0 when none came).
iaxc_event WaitEvent(const std::function<bool(const iaxc_event &)> &match) {
  iaxc_event found{};
  EventLog::instance().wait_for(match, &found, 15000);
  return found;
}

// What may be shown: valid UTF-8, no control character (a peer's message
// keeps its line feeds and tabs).
::testing::AssertionResult Showable(const char *text, bool message = false) {
  const std::string s(text);
  if (!kalvane::proto::is_valid_utf8(s)) return ::testing::AssertionFailure() << "not UTF-8";
  for (size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (message && (b == '\n' || b == '\t')) continue;
    if (b < 0x20 || b == 0x7F ||
        (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F)) {
      return ::testing::AssertionFailure() << "control character at " << i;
    }
  }
  return ::testing::AssertionSuccess();
}

bool Ringing(const iaxc_event &e) {
  return e.type == IAXC_EVENT_STATE && (e.ev.call.state & IAXC_CALL_STATE_RINGING) &&
         !(e.ev.call.state & IAXC_CALL_STATE_OUTGOING);
}
bool Free(const iaxc_event &e, int call) {
  return e.type == IAXC_EVENT_STATE && e.ev.call.callNo == call &&
         !(e.ev.call.state & IAXC_CALL_STATE_ACTIVE);
}

// One of each: beyond U+10FFFF, a surrogate, an overlong "/", lone
// continuation bytes, a cut sequence, ESC, DEL, a C1 control, NUL.
const char kBadHex[] = "f4908080eda080c0af80bfe2821b5b324a7fc28500";
// For a TEXT frame, where the first NUL ends the message: without it.
const char kBadMessageHex[] = "f4908080eda080c0af80bfe2821b5b324a7fc285";
const char kReplacement[] = "\xEF\xBF\xBD";

TEST(HostileText, BadBytesReachNoEventAndTheNextCallIsShown) {
  PeerProcess peer({PYTHON3, IAXPEER_PY, "--port", "0", "--user", "alice:s3cret",
                    "--require-calltoken", "--on-new", "answer"});
  const std::string listening = peer.WaitFor("\"event\": \"listening\"", 10000);
  ASSERT_FALSE(listening.empty()) << "the test peer did not start";
  const std::string host = "127.0.0.1:" + JsonField(listening, "port");
  ASSERT_TRUE(peer.Send(std::string(R"({"cmd": "config", "regrej_cause": {"hex": "4e6f20)") +
                        kBadHex + "\"}}"));
  ASSERT_FALSE(peer.WaitFor("\"event\": \"configured\"", 5000).empty())
      << peer.Lines().size() << " " << (peer.Lines().empty() ? "" : peer.Lines().back());

  setenv("KALVANE_AUDIO_DRIVER", "null", 1);
  iaxc_set_preferred_source_udp_port(0);
  // Every event, for the check at the end; the log hands out what is waited for.
  std::mutex all_mutex;
  std::vector<iaxc_event> all;
  EventLog::instance().set_hook([&](const iaxc_event &e) {
    std::lock_guard<std::mutex> lock(all_mutex);
    all.push_back(e);
  });
  iaxc_set_event_callback(&EventLog::callback);
  ASSERT_EQ(iaxc_initialize(IAXC_AUDIO_SOUNDCARD, 2), 0);
  ASSERT_EQ(iaxc_start_processing_thread(), 0);

  // A REGREJ cause.
  const int wrong = iaxc_register("alice", "wrong", host.c_str());
  const iaxc_event refused = WaitEvent([](const iaxc_event &e) {
    return e.type == IAXC_EVENT_TEXT &&
           std::string(e.ev.text.message).find("No ") != std::string::npos;
  });
  ASSERT_EQ(refused.type, IAXC_EVENT_TEXT) << "no text about the refusal";
  EXPECT_TRUE(Showable(refused.ev.text.message)) << refused.ev.text.message;
  EXPECT_NE(std::string(refused.ev.text.message).find(kReplacement), std::string::npos);
  iaxc_unregister(wrong);
  const int id = iaxc_register("alice", "s3cret", host.c_str());
  ASSERT_EQ(WaitEvent([id](const iaxc_event &e) {
              return e.type == IAXC_EVENT_REGISTRATION && e.ev.reg.id == id &&
                     e.ev.reg.reply == IAXC_REGISTRATION_REPLY_ACK;
            }).type,
            IAXC_EVENT_REGISTRATION);

  // A caller's name and number.
  ASSERT_TRUE(peer.Send(std::string(R"({"cmd": "call", "to": "alice", "number": "alice", )") +
                        R"("name": {"hex": "4d616c)" + kBadHex + R"("}, "num": {"hex": ")" +
                        kBadHex + "\"}}"));
  const iaxc_event ring = WaitEvent(Ringing);
  ASSERT_EQ(ring.type, IAXC_EVENT_STATE) << "the call did not ring";
  EXPECT_TRUE(Showable(ring.ev.call.remote_name)) << ring.ev.call.remote_name;
  EXPECT_TRUE(Showable(ring.ev.call.remote)) << ring.ev.call.remote;
  EXPECT_EQ(std::string(ring.ev.call.remote_name).rfind("Mal", 0), 0u) << "the good part stays";
  EXPECT_NE(std::string(ring.ev.call.remote_name).find(kReplacement), std::string::npos);
  const int call = ring.ev.call.callNo;
  iaxc_answer_call(call);
  ASSERT_FALSE(peer.WaitFor("\"event\": \"answered\"", 10000).empty());

  // A TEXT frame: its lines stay.
  ASSERT_TRUE(peer.Send(std::string(R"({"cmd": "send", "type": "TEXT", "subclass": 0, )") +
                        R"("payload_hex": "48690a)" + kBadMessageHex + "0962796500\"}"));
  const iaxc_event message = WaitEvent([](const iaxc_event &e) {
    return e.type == IAXC_EVENT_TEXT && e.ev.text.type == IAXC_TEXT_TYPE_IAX;
  });
  ASSERT_EQ(message.type, IAXC_EVENT_TEXT) << "the TEXT frame was not reported";
  EXPECT_TRUE(Showable(message.ev.text.message, true)) << message.ev.text.message;
  const std::string said = message.ev.text.message;
  EXPECT_EQ(said.rfind("Hi\n", 0), 0u) << said;
  EXPECT_NE(said.find("\tbye"), std::string::npos) << said;

  ASSERT_TRUE(peer.Send(R"({"cmd": "hangup"})"));
  ASSERT_EQ(WaitEvent([call](const iaxc_event &e) { return Free(e, call); }).type,
            IAXC_EVENT_STATE);

  // The next call is shown as it was sent.
  ASSERT_TRUE(peer.Send(
      R"({"cmd": "call", "to": "alice", "number": "alice", "name": "Zo\u00eb", "num": "2002"})"));
  const iaxc_event next = WaitEvent(Ringing);
  ASSERT_EQ(next.type, IAXC_EVENT_STATE) << "the next call did not ring";
  EXPECT_STREQ(next.ev.call.remote_name, "Zo\xC3\xAB");
  EXPECT_STREQ(next.ev.call.remote, "2002");
  iaxc_reject_call_number(next.ev.call.callNo, 0);

  iaxc_stop_processing_thread();
  iaxc_shutdown();
  EventLog::instance().set_hook(nullptr);
  std::lock_guard<std::mutex> lock(all_mutex);
  for (const iaxc_event &e : all) {
    if (e.type == IAXC_EVENT_TEXT) {
      EXPECT_TRUE(Showable(e.ev.text.message, e.ev.text.type == IAXC_TEXT_TYPE_IAX))
          << e.ev.text.message;
    } else if (e.type == IAXC_EVENT_STATE) {
      for (const char *field :
           {e.ev.call.remote, e.ev.call.remote_name, e.ev.call.local, e.ev.call.local_context}) {
        EXPECT_TRUE(Showable(field)) << field;
      }
    }
  }
}

}  // namespace
