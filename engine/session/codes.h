// The codes the session hands up with its texts, call states and
// registration replies, and the encryption policies it is given: the values
// of the C interface's IAXC_TEXT_TYPE_*, IAXC_CALL_STATE_*,
// IAXC_REGISTRATION_REPLY_* and IAXC_ENCRYPTION_*, which the api layer checks
// and passes through.
#pragma once

namespace kalvane::session {

namespace text_type {
inline constexpr int kStatus = 1;
inline constexpr int kNotice = 2;
inline constexpr int kError = 3;
inline constexpr int kIax = 5;  // a text message from the peer
}  // namespace text_type

namespace call_state {
inline constexpr int kFree = 0;
inline constexpr int kActive = 0x02;
inline constexpr int kOutgoing = 0x04;
inline constexpr int kRinging = 0x08;
inline constexpr int kComplete = 0x10;
inline constexpr int kEncrypted = 0x100;
inline constexpr int kHeldByPeer = 0x800;
}  // namespace call_state

namespace registration_reply {
inline constexpr int kAck = 18;
inline constexpr int kRejected = 30;
inline constexpr int kTimeout = 6;
}  // namespace registration_reply

namespace encryption_policy {
inline constexpr int kOff = 0;        // never asks for encryption
inline constexpr int kIfOffered = 1;  // asks; goes on in the clear if refused
inline constexpr int kRequired = 2;   // a call that cannot be encrypted is refused
}  // namespace encryption_policy

}  // namespace kalvane::session
