/*
 * Seals and opens the datagrams of one encrypted call. seal() puts random padding before the part
 * to encrypt so that it fills whole cipher blocks; open() decrypts, reads the padding's length
 * back and strips it. Both take the size of the clear part from the top bit of the first octet,
 * which is never encrypted, so the receiver can tell a full frame from a mini frame before
 * decrypting.
 */
#include "session/encryption.h"

#include "protocol/frame.h"
#include "protocol/md5.h"

namespace kalvane::session {

namespace {
constexpr size_t kMinPad = 16;

size_t clear_part(const uint8_t* data) { return (data[0] & 0x80) ? 4 : 2; }
// What must be left after the padding: the rest of a full frame's header, or
// a mini frame's timestamp.
size_t min_rest(const uint8_t* data) {
  return (data[0] & 0x80) ? proto::kFullHeaderSize - 4 : proto::kMiniHeaderSize - 2;
}
}  // namespace

FrameCipher::FrameCipher(std::string_view challenge, std::string_view secret)
    : aes_(proto::md5_challenge_key(challenge, secret)) {}

std::vector<uint8_t> FrameCipher::seal(const std::vector<uint8_t>& plain) {
  if (plain.size() < 2) return {};
  const size_t clear = clear_part(plain.data());
  if (plain.size() < clear + min_rest(plain.data())) return {};
  const size_t rest = plain.size() - clear;
  // 16 octets plus what fills the last block. A full frame of 12 octets has a rest of 8, so pad is
  // 16 + 8 = 24, the body 32 and the datagram 36.
  const size_t pad = kMinPad + (proto::kAesBlock - rest % proto::kAesBlock) % proto::kAesBlock;
  std::vector<uint8_t> out(clear + pad + rest);
  std::copy(plain.begin(), plain.begin() + static_cast<long>(clear), out.begin());
  uint8_t* body = out.data() + clear;
  if (!proto::random_bytes(body, pad)) return {};
  // Only the low nibble is overwritten (with 8 in that example); the high one stays random.
  body[15] = static_cast<uint8_t>((body[15] & 0xF0) | (pad - kMinPad));
  std::copy(plain.begin() + static_cast<long>(clear), plain.end(), body + pad);
  if (!aes_.encrypt(body, pad + rest, body)) return {};
  return out;
}

std::optional<std::vector<uint8_t>> FrameCipher::open(const uint8_t* data, size_t size,
                                                      OpenError* error) {
  auto fail = [error](OpenError e) {
    if (error) *error = e;
    return std::nullopt;
  };
  if (error) *error = OpenError::kNone;
  if (!data || size < 2) return fail(OpenError::kTooShort);
  const size_t clear = clear_part(data);
  // Two blocks are the least seal() produces: 16 octets of padding, then a rest padded up to a
  // block. This also guarantees that plain[15] exists.
  if (size < clear + 2 * proto::kAesBlock) return fail(OpenError::kTooShort);
  const size_t body = size - clear;
  if (body % proto::kAesBlock != 0) return fail(OpenError::kBadLength);
  std::vector<uint8_t> plain(body);
  if (!aes_.decrypt(data + clear, body, plain.data())) return fail(OpenError::kLibrary);
  const size_t pad = kMinPad + (plain[15] & 0x0F);
  // A wrong key yields an arbitrary nibble, and this notices it only in a short body: from 48
  // octets on every nibble passes, so the frame's content has to tell.
  if (body < pad + min_rest(data)) return fail(OpenError::kBadPadding);
  std::vector<uint8_t> out(data, data + clear);
  out.insert(out.end(), plain.begin() + static_cast<long>(pad), plain.end());
  return out;
}

const char* describe(FrameCipher::OpenError error) {
  switch (error) {
    case FrameCipher::OpenError::kNone:
      return "no error";
    case FrameCipher::OpenError::kTooShort:
      return "too short to be encrypted";
    case FrameCipher::OpenError::kBadLength:
      return "not a whole number of cipher blocks";
    case FrameCipher::OpenError::kBadPadding:
      return "padding longer than the frame";
    case FrameCipher::OpenError::kLibrary:
      return "the cipher failed";
  }
  return "unknown error";
}

bool is_clear_negotiation(const uint8_t* data, size_t size) {
  if (proto::classify(data, size) != proto::DatagramKind::kFull) return false;
  // In a full header octet 10 is the frame type and octet 11 the subclass, so they are read only
  // once the datagram is known to be a full frame.
  if (data[10] != proto::frame_type::kIax) return false;
  return data[11] == proto::iax_subclass::kNew || data[11] == proto::iax_subclass::kAuthReq;
}

}  // namespace kalvane::session
