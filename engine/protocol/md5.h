// MD5 for the challenge/response authentication of IAX2 and its encryption
// key; the hashing itself is libcrypto's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kalvane::proto {

using Md5Digest = std::array<uint8_t, 16>;

// Incremental hashing: update() any number of times, then digest() once.
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void update(const uint8_t* data, size_t size);
  void update(std::string_view text) {
    update(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  // Finishes the hash; the object must not be updated afterwards.
  Md5Digest digest();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

Md5Digest md5(std::string_view data);
// Lower-case hexadecimal of `digest`.
std::string to_hex(const Md5Digest& digest);
// Lower-case hexadecimal MD5 of `data`.
std::string md5_hex(std::string_view data);
// The MD5_RESULT an AUTHREQ or REGAUTH challenge asks for: MD5 of the
// challenge octets followed by the secret, in lower-case hex.
std::string md5_challenge_response(std::string_view challenge, std::string_view secret);
// The same digest as 16 octets: the AES-128 key of an encrypted call.
Md5Digest md5_challenge_key(std::string_view challenge, std::string_view secret);

}  // namespace kalvane::proto
