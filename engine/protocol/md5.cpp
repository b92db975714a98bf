/*
 * Wraps a libcrypto digest context and builds the one-shot, hex and challenge helpers on it. A
 * single ok flag carries failure from construction through each update to the digest, so callers
 * see no error, only an all-zero result.
 */
#include "protocol/md5.h"

#include <openssl/evp.h>

namespace kalvane::proto {

struct Md5::Context {
  struct Free {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx{EVP_MD_CTX_new()};
  bool ok = false;  // false: allocation or set-up failed; the digest is all zero
};

Md5::Md5() : context_(std::make_unique<Context>()) {
  // The null test comes first so that a failed allocation never reaches EVP_DigestInit_ex.
  context_->ok = context_->ctx && EVP_DigestInit_ex(context_->ctx.get(), EVP_md5(), nullptr) == 1;
}

Md5::~Md5() = default;

void Md5::update(const uint8_t* data, size_t size) {
  if (!data || size == 0 || !context_->ok) return;
  context_->ok = EVP_DigestUpdate(context_->ctx.get(), data, size) == 1;
}

Md5Digest Md5::digest() {
  Md5Digest out{};
  unsigned int length = 0;
  if (context_->ok && EVP_DigestFinal_ex(context_->ctx.get(), out.data(), &length) != 1) out = {};
  // The context is spent: later updates are ignored and a second digest() returns zeros.
  context_->ok = false;
  return out;
}

Md5Digest md5(std::string_view data) {
  Md5 hash;
  hash.update(data);
  return hash.digest();
}

std::string to_hex(const Md5Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (uint8_t octet : digest) {
    // High nibble first: 0xA3 becomes "a3".
    out.push_back(kDigits[octet >> 4]);
    out.push_back(kDigits[octet & 0x0F]);
  }
  return out;
}

std::string md5_hex(std::string_view data) { return to_hex(md5(data)); }

// Order matters and nothing separates the parts: "12" then "34" hashes the same as "1234".
Md5Digest md5_challenge_key(std::string_view challenge, std::string_view secret) {
  Md5 hash;
  hash.update(challenge);
  hash.update(secret);
  return hash.digest();
}

std::string md5_challenge_response(std::string_view challenge, std::string_view secret) {
  return to_hex(md5_challenge_key(challenge, secret));
}

}  // namespace kalvane::proto
