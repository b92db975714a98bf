/*
 * Checks the MD5 code against published digests, then checks that feeding data in pieces through
 * update gives the same result as one call to md5_hex, and last the order in which challenge and
 * secret are hashed.
 */
#include "protocol/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace kalvane::proto {
namespace {

struct Vector {
  const char* input;
  const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, MatchesTheRfc1321TestSuite) {
  for (const auto& v : kRfc1321) EXPECT_EQ(md5_hex(v.input), v.digest) << '"' << v.input << '"';
}

// Lengths around the 56- and 64-octet padding boundaries, fed in pieces of
// every size, must give the one-shot digest.
TEST(Md5, PiecewiseUpdatesEqualOneShot) {
  // 55 octets are the most that fit one 64-octet block with the padding octet and the 8-octet
  // length (55 + 1 + 8 = 64); 119 is the same limit for two blocks.
  for (size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
    std::string data(length, '\0');
    for (size_t i = 0; i < length; ++i) data[i] = static_cast<char>(i * 7 + 3);
    const std::string expected = md5_hex(data);
    for (size_t piece : {1u, 3u, 63u, 64u, 65u}) {
      Md5 hash;
      for (size_t pos = 0; pos < length; pos += piece) {
        // substr shortens the last piece if fewer octets remain.
        hash.update(std::string_view(data).substr(pos, piece));
      }
      EXPECT_EQ(to_hex(hash.digest()), expected) << length << " in pieces of " << piece;
    }
  }
}

TEST(Md5, ChallengeResponseIsLowerCaseHexOfChallengeThenSecret) {
  EXPECT_EQ(md5_challenge_response("180428938", "secret"), "ade619f384a28925b281020bdc1df1f5");
  EXPECT_EQ(md5_challenge_response("180428938", "secret"), md5_hex("180428938secret"));
  // Swapping the arguments must change the digest, so the order of concatenation matters.
  EXPECT_NE(md5_challenge_response("secret", "180428938"), md5_hex("180428938secret"));
}

}  // namespace
}  // namespace kalvane::proto
