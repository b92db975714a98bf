// The encryption of one call's datagrams (AES-128 as IAX2 uses it): the call
// numbers stay in the clear (4 octets of a full frame, 2 of a mini frame);
// the rest gets 16..31 octets of random padding in front, the low nibble of
// padding octet 15 telling how many beyond 16, and is encrypted in CBC mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "protocol/aes.h"

namespace kalvane::session {

class FrameCipher {
 public:
  // The key of a call: MD5 of the challenge followed by the secret.
  FrameCipher(std::string_view challenge, std::string_view secret);

  // Encrypts a full or mini frame with fresh padding; empty when it cannot
  // (shorter than its header, no random octets, library failure).
  std::vector<uint8_t> seal(const std::vector<uint8_t>& plain);

  enum class OpenError {
    kNone,
    kTooShort,    // less than the header and two cipher blocks
    kBadLength,   // the encrypted part is not whole blocks
    kBadPadding,  // the padding leaves less than a frame header
    kLibrary,
  };
  // The plain datagram, or nullopt with the reason.
  std::optional<std::vector<uint8_t>> open(const uint8_t* data, size_t size,
                                           OpenError* error = nullptr);

 private:
  proto::Aes128Cbc aes_;
};

const char* describe(FrameCipher::OpenError error);

// NEW and AUTHREQ negotiate the encryption and so always cross in the clear.
bool is_clear_negotiation(const uint8_t* data, size_t size);
inline bool is_clear_negotiation(const std::vector<uint8_t>& d) {
  return is_clear_negotiation(d.data(), d.size());
}

}  // namespace kalvane::session
