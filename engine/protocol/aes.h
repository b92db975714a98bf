// AES-128 in CBC mode with an all-zero IV, the chaining restarting for every
// datagram: the cipher of encrypted IAX2 frames. libcrypto does the work.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kalvane::proto {

using AesKey = std::array<uint8_t, 16>;
inline constexpr size_t kAesBlock = 16;

class Aes128Cbc {
 public:
  explicit Aes128Cbc(const AesKey& key);
  ~Aes128Cbc();
  Aes128Cbc(const Aes128Cbc&) = delete;
  Aes128Cbc& operator=(const Aes128Cbc&) = delete;

  // `size` must be a non-zero multiple of 16; `out` may equal `in`. False
  // when the size is wrong or the library failed.
  bool encrypt(const uint8_t* in, size_t size, uint8_t* out);
  bool decrypt(const uint8_t* in, size_t size, uint8_t* out);

 private:
  struct Contexts;
  std::unique_ptr<Contexts> contexts_;
};

// Cryptographically random octets (the padding of encrypted frames, the
// challenges we send). False if the system cannot supply them.
bool random_bytes(uint8_t* out, size_t size);

}  // namespace kalvane::proto
