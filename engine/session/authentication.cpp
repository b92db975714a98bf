/*
 * Picks the reply to a challenge from the offered method bits and returns it as a value; sending
 * it and counting challenges stay with the caller.
 */
#include "session/authentication.h"

#include "protocol/md5.h"

namespace kalvane::session {

AuthAnswer answer_challenge(const proto::IeList& challenge, const std::string& password,
                            bool plaintext_allowed) {
  // Without the element no bit is set, so the answer is kUnsupported.
  const uint16_t methods = challenge.get_u16(proto::ie::kAuthMethods).value_or(0);
  if (methods & proto::auth_method::kMd5) {
    const std::string text = challenge.get_string(proto::ie::kChallenge).value_or("");
    return {AuthChoice::kMd5, proto::ie::kMd5Result, proto::md5_challenge_response(text, password)};
  }
  if (methods & proto::auth_method::kPlaintext) {
    if (!plaintext_allowed) return {AuthChoice::kPlaintextRefused, 0, ""};
    return {AuthChoice::kPlaintext, proto::ie::kPassword, password};
  }
  return {AuthChoice::kUnsupported, 0, ""};
}

}  // namespace kalvane::session
