/*
 * Turns the reason a peer gives for ending or refusing a call into words for the user.
 * describe_cause() picks the source: text from the peer is cleaned by printable() before it is
 * shown, while a numeric code goes to cause_text(), whose strings are our own.
 */
#include "session/causes.h"

#include "protocol/text.h"

namespace kalvane::session {

std::string cause_text(int code) {
  switch (code) {
    case 1:
      return "Unallocated number";
    case 3:
      return "No route to destination";
    case 16:
      return "Normal clearing";
    case 17:
      return "User busy";
    case 18:
      return "No user response";
    case 19:
      return "No answer";
    case 21:
      return "Call rejected";
    case 22:
      return "Number changed";
    case 27:
      return "Destination out of order";
    case 28:
      return "Invalid number format";
    case 29:
      return "Facility rejected";
    case 31:
      return "Normal, unspecified";
    case 34:
      return "No circuit available";
    case 38:
      return "Network out of order";
    case 41:
      return "Temporary failure";
    case 42:
      return "Switching equipment congestion";
    case 44:
      return "Requested channel not available";
    case 50:
      return "Facility not subscribed";
    case 58:
      return "Bearer capability not available";
    case 65:
      return "Bearer capability not implemented";
    case 88:
      return "Incompatible destination";
    case 102:
      return "Recovery on timer expiry";
    case 111:
      return "Protocol error";
    case 127:
      return "Interworking, unspecified";
    // The code comes from the peer and can be any number, so an unlisted one still yields text: 20
    // gives "cause 20".
    default:
      return "cause " + std::to_string(code);
  }
}

std::string printable(std::string_view text) {
  return proto::clean_text(text, proto::TextKind::kLine, proto::kMaxTextBytes);
}

std::string describe_cause(const proto::IeList& ies, const std::string& fallback) {
  // Empty text counts as missing, so that the code still gets its turn: an empty CAUSE with code
  // 17 gives "User busy".
  if (auto text = ies.get_string(proto::ie::kCause); text && !text->empty()) {
    return printable(*text);
  }
  if (auto code = ies.get_u8(proto::ie::kCauseCode)) return cause_text(*code);
  return fallback;
}

}  // namespace kalvane::session
