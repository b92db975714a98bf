/*
 * Turns one engine event into a JSON object whose fields depend on the event's type. Text types,
 * registration replies and call states go out both as the engine's number and as readable names.
 * Nothing is kept between calls, so the result depends on the argument alone.
 */
#include "event_json.h"

#include <cstring>

#include "json_line.h"

namespace kalvane::tools {

namespace {

// The engine's fixed text buffers, read no further than their size even if
// a terminator were missing.
std::string field(const char (&buf)[IAXC_EVENT_BUFSIZ]) {
  // The array reference in the parameter makes the compiler reject a buffer of any other size.
  return std::string(buf, strnlen(buf, IAXC_EVENT_BUFSIZ));
}

// Codes not listed share "unknown"; event_json() prints the number beside the name, so they can
// still be told apart.
const char *text_type_name(int type) {
  switch (type) {
    case IAXC_TEXT_TYPE_STATUS:
      return "status";
    case IAXC_TEXT_TYPE_NOTICE:
      return "notice";
    case IAXC_TEXT_TYPE_ERROR:
      return "error";
    case IAXC_TEXT_TYPE_FATALERROR:
      return "fatal";
    case IAXC_TEXT_TYPE_IAX:
      return "iax";
    default:
      return "unknown";
  }
}

const char *reply_name(int reply) {
  switch (reply) {
    case IAXC_REGISTRATION_REPLY_ACK:
      return "ack";
    case IAXC_REGISTRATION_REPLY_REJ:
      return "rej";
    case IAXC_REGISTRATION_REPLY_TIMEOUT:
      return "timeout";
    default:
      return "unknown";
  }
}

// Used for both the local and the remote half of a netstat event. The result is a finished object,
// so it goes in through add_raw() and not as quoted text.
std::string netstat_json(const iaxc_netstat &n) {
  return JsonLine()
      .add("jitter", n.jitter)
      .add("losspct", n.losspct)
      .add("losscnt", n.losscnt)
      .add("packets", n.packets)
      .add("delay", n.delay)
      .add("dropped", n.dropped)
      .add("ooo", n.ooo)
      .str();
}

}  // namespace

std::string state_flags_json(int state) {
  // Names come out in table order. A bit missing here adds no name, but event_json() still prints
  // the whole state number.
  static const struct {
    int bit;
    const char *name;
  } kFlags[] = {{IAXC_CALL_STATE_ACTIVE, "active"},        {IAXC_CALL_STATE_OUTGOING, "outgoing"},
                {IAXC_CALL_STATE_RINGING, "ringing"},      {IAXC_CALL_STATE_COMPLETE, "complete"},
                {IAXC_CALL_STATE_SELECTED, "selected"},    {IAXC_CALL_STATE_ENCRYPTED, "encrypted"},
                {IAXC_CALL_STATE_CONFERENCE, "conference"}};
  std::string out = "[";
  for (const auto &flag : kFlags) {
    if (!(state & flag.bit)) continue;
    // A length of 1 means only the bracket is there, so the first name gets no comma: active and
    // ringing give ["active", "ringing"].
    if (out.size() > 1) out += ", ";
    out += json_quote(flag.name);
  }
  return out + "]";
}

std::string event_json(const iaxc_event &e) {
  JsonLine line;
  // The type tells which member of e.ev belongs to this event, so each branch reads only its own.
  switch (e.type) {
    case IAXC_EVENT_TEXT:
      line.add("event", "text")
          .add("type", e.ev.text.type)
          .add("kind", text_type_name(e.ev.text.type))
          .add("call", e.ev.text.callNo)
          .add("message", field(e.ev.text.message));
      break;
    case IAXC_EVENT_STATE:
      line.add("event", "state")
          .add("call", e.ev.call.callNo)
          .add("state", e.ev.call.state)
          .add_raw("flags", state_flags_json(e.ev.call.state))
          .add("format", e.ev.call.format)
          .add("remote", field(e.ev.call.remote))
          .add("remote_name", field(e.ev.call.remote_name))
          .add("local", field(e.ev.call.local))
          .add("local_context", field(e.ev.call.local_context));
      break;
    case IAXC_EVENT_REGISTRATION:
      // Of the flag bits only the plaintext one is reported, as 1 or 0.
      line.add("event", "registration")
          .add("id", e.ev.reg.id)
          .add("reply", e.ev.reg.reply)
          .add("result", reply_name(e.ev.reg.reply))
          .add("msgcount", e.ev.reg.msgcount)
          .add("plaintext", (e.ev.reg.flags & IAXC_REGISTRATION_FLAG_PLAINTEXT) ? 1 : 0);
      break;
    case IAXC_EVENT_LEVELS:
      line.add("event", "levels")
          .add("input", static_cast<double>(e.ev.levels.input))
          .add("output", static_cast<double>(e.ev.levels.output));
      break;
    case IAXC_EVENT_NETSTAT:
      line.add("event", "netstat")
          .add("call", e.ev.netstats.callNo)
          .add("rtt", e.ev.netstats.rtt)
          .add_raw("local", netstat_json(e.ev.netstats.local))
          .add_raw("remote", netstat_json(e.ev.netstats.remote));
      break;
    case IAXC_EVENT_AUDIO_DEVICES:
      // Carries no list; iaxcli prints devices_json() on a line of its own after it.
      line.add("event", "audio_devices");
      break;
    default:
      // An event type not listed above still yields a line, with its number.
      line.add("event", "unknown").add("type", e.type);
      break;
  }
  return line.str();
}

}  // namespace kalvane::tools
