// The command-line client's JSON output must stay valid JSON whatever text
// the engine or a peer puts into an event.
#include "json_line.h"

#include <gtest/gtest.h>

#include <cstring>

#include "event_json.h"

namespace {

using kalvane::tools::event_json;
using kalvane::tools::json_quote;
using kalvane::tools::state_flags_json;

// Checks the text that json_quote, event_json and state_flags_json produce. The quoting cases
// compare the whole result, while the event cases fill an iaxc_event and search the printed line
// for single fields, so the order of fields stays free. The searches contain the space after the
// colon, so a change of spacing fails them too.
TEST(JsonQuote, EscapesWhatJsonForbids) {
  const struct {
    // std::string lets the last case hold a zero byte: its explicit length of 5 keeps the x that
    // follows the zero.
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nnext\t", "\"line\\nnext\\u0009\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},             // valid UTF-8 kept
      {"bad\xff\xc3", "\"bad\\ufffd\\ufffd\""},       // invalid bytes replaced
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // surrogate refused
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
  };
  for (const auto &c : cases) EXPECT_EQ(json_quote(c.in), c.out) << c.in;
}

TEST(EventJson, StateEventCarriesFieldsAndFlags) {
  iaxc_event e{};
  e.type = IAXC_EVENT_STATE;
  e.ev.call.callNo = 1;
  e.ev.call.state = IAXC_CALL_STATE_ACTIVE | IAXC_CALL_STATE_RINGING;
  e.ev.call.format = IAXC_FORMAT_ULAW;
  std::strcpy(e.ev.call.remote, "2001");
  std::strcpy(e.ev.call.remote_name, "Front \"Desk\"");
  // A field without terminator is read no further than its buffer.
  std::memset(e.ev.call.local, 'x', sizeof e.ev.call.local);
  const std::string line = event_json(e);
  EXPECT_NE(line.find("\"flags\": [\"active\", \"ringing\"]"), std::string::npos) << line;
  EXPECT_NE(line.find("\"remote_name\": \"Front \\\"Desk\\\"\""), std::string::npos) << line;
  // Both quotes are part of the search, so the value must be exactly IAXC_EVENT_BUFSIZ characters
  // long.
  EXPECT_NE(line.find("\"local\": \"" + std::string(IAXC_EVENT_BUFSIZ, 'x') + "\""),
            std::string::npos);
  EXPECT_EQ(state_flags_json(0), "[]");
}

TEST(EventJson, RegistrationReplyIsNamed) {
  const struct {
    int reply;
    const char *name;
  } cases[] = {{IAXC_REGISTRATION_REPLY_ACK, "ack"},
               {IAXC_REGISTRATION_REPLY_REJ, "rej"},
               {IAXC_REGISTRATION_REPLY_TIMEOUT, "timeout"},
               {99, "unknown"}};
  for (const auto &c : cases) {
    // A fresh zeroed event per case, so nothing carries over from the reply before.
    iaxc_event e{};
    e.type = IAXC_EVENT_REGISTRATION;
    e.ev.reg.reply = c.reply;
    EXPECT_NE(event_json(e).find(std::string("\"result\": \"") + c.name + "\""), std::string::npos);
  }
}

}  // namespace
