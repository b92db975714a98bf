// MD5 (RFC 1321), for the challenge/response authentication of IAX2.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kalvane::proto {

using Md5Digest = std::array<uint8_t, 16>;

// Incremental hashing: update() any number of times, then digest() once.
class Md5 {
 public:
  Md5();
  void update(const uint8_t* data, size_t size);
  void update(std::string_view text) {
    update(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  // Finishes the hash; the object must not be updated afterwards.
  Md5Digest digest();

 private:
  void transform(const uint8_t block[64]);

  std::array<uint32_t, 4> state_;
  uint64_t length_ = 0;  // octets hashed so far
  std::array<uint8_t, 64> buffer_{};
};

Md5Digest md5(std::string_view data);
// Lower-case hexadecimal of `digest`.
std::string to_hex(const Md5Digest& digest);
// Lower-case hexadecimal MD5 of `data`.
std::string md5_hex(std::string_view data);
// The MD5_RESULT an AUTHREQ or REGAUTH challenge asks for: MD5 of the
// challenge octets followed by the secret, in lower-case hex.
std::string md5_challenge_response(std::string_view challenge, std::string_view secret);

}  // namespace kalvane::proto
