/*
 * Checks which authentication method is chosen from a challenge, and which information element and
 * value the answer then carries.
 */
#include "session/authentication.h"

#include <gtest/gtest.h>

namespace kalvane::session {
namespace {

namespace am = proto::auth_method;

// MD5 wins over plaintext whenever both are offered, whether or not plaintext is allowed. A barred
// plaintext offer has its own result, distinct from kUnsupported, which covers RSA alone, no
// method bits and no methods element. In those refusals the element number is 0 and the value is
// empty.
TEST(Authentication, AnswersWithTheStrongestMethodOffered) {
  // MD5 of challenge then password, worked out apart from the engine.
  const std::string md5 = "d83edfd5a5028c3e705a8fb7fe0f2bfe";
  struct Case {
    const char* name;
    int methods;  // -1: no AUTHMETHODS element at all
    bool plaintext_allowed;
    AuthChoice choice;
    uint8_t ie;
    std::string value;
  };
  const Case cases[] = {
      {"md5 only", am::kMd5, true, AuthChoice::kMd5, proto::ie::kMd5Result, md5},
      {"md5 over plaintext", am::kMd5 | am::kPlaintext, true, AuthChoice::kMd5,
       proto::ie::kMd5Result, md5},
      {"md5 where plaintext is barred", am::kMd5 | am::kPlaintext, false, AuthChoice::kMd5,
       proto::ie::kMd5Result, md5},
      {"plaintext only", am::kPlaintext, true, AuthChoice::kPlaintext, proto::ie::kPassword,
       "secret"},
      {"plaintext barred", am::kPlaintext, false, AuthChoice::kPlaintextRefused, 0, ""},
      {"rsa only", am::kRsa, true, AuthChoice::kUnsupported, 0, ""},
      {"no method bits", 0, true, AuthChoice::kUnsupported, 0, ""},
      {"no methods element", -1, true, AuthChoice::kUnsupported, 0, ""},
  };
  for (const Case& c : cases) {
    proto::IeList challenge;
    // Leaves the element out for -1, which is a different message from one that carries the
    // element with no bits set.
    if (c.methods >= 0)
      challenge.add_u16(proto::ie::kAuthMethods, static_cast<uint16_t>(c.methods));
    challenge.add_string(proto::ie::kChallenge, "214365879");
    const AuthAnswer answer = answer_challenge(challenge, "secret", c.plaintext_allowed);
    EXPECT_EQ(answer.choice, c.choice) << c.name;
    EXPECT_EQ(answer.ie, c.ie) << c.name;
    EXPECT_EQ(answer.value, c.value) << c.name;
  }
}

}  // namespace
}  // namespace kalvane::session
