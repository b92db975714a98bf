// How a call or a registration answers a server's challenge: the one place
// the method is chosen and the limits on a server's asking are kept.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/ies.h"

namespace kalvane::session {

// A server that challenges more often than this for one request is refusing
// the password; answering on would loop.
inline constexpr int kMaxChallenges = 2;

enum class AuthChoice {
  kMd5,               // the MD5 result goes in kMd5Result
  kPlaintext,         // the password goes in the clear in kPassword
  kPlaintextRefused,  // only plaintext offered, and the account never sends it
  kUnsupported,       // nothing offered that this engine speaks
};

struct AuthAnswer {
  AuthChoice choice = AuthChoice::kUnsupported;
  uint8_t ie = 0;     // the element to send `value` in; 0 when nothing is sent
  std::string value;  // empty unless something is sent
};

// MD5 whenever the server offers it; plaintext only when that is all it
// offers and the account allows it.
AuthAnswer answer_challenge(const proto::IeList& challenge, const std::string& password,
                            bool plaintext_allowed);

}  // namespace kalvane::session
