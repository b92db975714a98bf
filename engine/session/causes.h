// Words for the Q.931 cause codes that IAX2 peers send.
#pragma once

#include <string>
#include <string_view>

#include "protocol/ies.h"

namespace kalvane::session {

namespace cause {
inline constexpr int kNormalClearing = 16;
inline constexpr int kUserBusy = 17;
inline constexpr int kCallRejected = 21;
inline constexpr int kDestinationOutOfOrder = 27;
inline constexpr int kFacilityRejected = 29;
inline constexpr int kCongestion = 34;
inline constexpr int kBearerNotAvailable = 58;
}  // namespace cause

// "User busy" for 17; "cause 99" for codes without a name.
std::string cause_text(int code);

// A name, number or reason from a peer, fit to show (see proto::clean_text).
std::string printable(std::string_view text);

// The reason a REJECT, HANGUP or REGREJ gives: its CAUSE text, else the
// words for its CAUSECODE, else `fallback`.
std::string describe_cause(const proto::IeList& ies, const std::string& fallback);

}  // namespace kalvane::session
