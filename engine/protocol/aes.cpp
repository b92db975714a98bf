/*
 * Encrypts and decrypts whole blocks through two libcrypto contexts, one per direction, each keyed
 * once at construction. Each call rewinds its context to the zero IV, so calls do not depend on
 * one another's data. A context that could not be set up is left null, and the failure shows up as
 * false from the first call that uses it.
 */
#include "protocol/aes.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

namespace kalvane::proto {

namespace {
struct FreeCipher {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, FreeCipher>;

constexpr uint8_t kZeroIv[kAesBlock] = {};

// The key is expanded once per direction; every datagram restarts the chain
// from the zero IV.
bool run(EVP_CIPHER_CTX* ctx, bool encrypt, const uint8_t* in, size_t size, uint8_t* out) {
  if (!ctx || size == 0 || size % kAesBlock != 0 || size > INT_MAX) return false;
  // Null cipher and key keep the expanded key and reset only the IV; without this, the chain would
  // continue from the previous call's last block.
  const int ok = encrypt ? EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, kZeroIv)
                         : EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, kZeroIv);
  if (ok != 1) return false;
  int written = 0;
  const int step = encrypt ? EVP_EncryptUpdate(ctx, out, &written, in, static_cast<int>(size))
                           : EVP_DecryptUpdate(ctx, out, &written, in, static_cast<int>(size));
  // With padding off, Update emits every whole block at once, so 32 octets in give 32 out and no
  // Final call is needed. With padding on, decryption would hold back the last block.
  return step == 1 && written == static_cast<int>(size);
}

CipherContext make(const AesKey& key, bool encrypt) {
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return ctx;
  const int ok =
      encrypt ? EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), kZeroIv)
              : EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), kZeroIv);
  if (ok != 1) return nullptr;
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);  // the frame format pads itself
  return ctx;
}
}  // namespace

struct Aes128Cbc::Contexts {
  CipherContext encrypt;
  CipherContext decrypt;
};

Aes128Cbc::Aes128Cbc(const AesKey& key)
    : contexts_(std::make_unique<Contexts>(Contexts{make(key, true), make(key, false)})) {}

// Defined here because unique_ptr needs the complete Contexts to delete it.
Aes128Cbc::~Aes128Cbc() = default;

bool Aes128Cbc::encrypt(const uint8_t* in, size_t size, uint8_t* out) {
  return run(contexts_->encrypt.get(), true, in, size, out);
}

bool Aes128Cbc::decrypt(const uint8_t* in, size_t size, uint8_t* out) {
  return run(contexts_->decrypt.get(), false, in, size, out);
}

bool random_bytes(uint8_t* out, size_t size) {
  if (size == 0) return true;
  return size <= INT_MAX && RAND_bytes(out, static_cast<int>(size)) == 1;
}

}  // namespace kalvane::proto
