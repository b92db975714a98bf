// Information elements: the (id, length, data) records that make up the
// payload of IAX frames. Strings carry no terminator; integers are big-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvane::proto {

namespace ie {
inline constexpr uint8_t kCalledNumber = 0x01;   // string
inline constexpr uint8_t kCallingNumber = 0x02;  // string
inline constexpr uint8_t kCallingAni = 0x03;     // string
inline constexpr uint8_t kCallingName = 0x04;    // string
inline constexpr uint8_t kCalledContext = 0x05;  // string
inline constexpr uint8_t kUsername = 0x06;       // string
inline constexpr uint8_t kPassword = 0x07;       // string
inline constexpr uint8_t kCapability = 0x08;     // u32 format bits
inline constexpr uint8_t kFormat = 0x09;         // u32 format bits
inline constexpr uint8_t kLanguage = 0x0A;       // string
inline constexpr uint8_t kVersion = 0x0B;        // u16, 2
inline constexpr uint8_t kAdsiCpe = 0x0C;        // u16
inline constexpr uint8_t kDnid = 0x0D;           // string
inline constexpr uint8_t kAuthMethods = 0x0E;    // u16, auth_method bits
inline constexpr uint8_t kChallenge = 0x0F;      // string
inline constexpr uint8_t kMd5Result = 0x10;      // string, 32 hex digits
inline constexpr uint8_t kRsaResult = 0x11;      // string
inline constexpr uint8_t kApparentAddr = 0x12;   // sockaddr, 16 or 28 octets
inline constexpr uint8_t kRefresh = 0x13;        // u16 seconds
inline constexpr uint8_t kDpStatus = 0x14;       // u16
inline constexpr uint8_t kCallNo = 0x15;         // u16
inline constexpr uint8_t kCause = 0x16;          // string
inline constexpr uint8_t kIaxUnknown = 0x17;     // u8 subclass
inline constexpr uint8_t kMsgCount = 0x18;       // u16: old << 8 | new
inline constexpr uint8_t kAutoAnswer = 0x19;     // empty
inline constexpr uint8_t kMusicOnHold = 0x1A;    // empty or string
inline constexpr uint8_t kTransferId = 0x1B;     // u32
inline constexpr uint8_t kRdnis = 0x1C;          // string
inline constexpr uint8_t kProvisioning = 0x1D;
inline constexpr uint8_t kAesProvisioning = 0x1E;
inline constexpr uint8_t kDateTime = 0x1F;  // u32 packed date and time
inline constexpr uint8_t kDeviceType = 0x20;
inline constexpr uint8_t kServiceIdent = 0x21;
inline constexpr uint8_t kFirmwareVer = 0x22;
inline constexpr uint8_t kFwBlockDesc = 0x23;
inline constexpr uint8_t kFwBlockData = 0x24;
inline constexpr uint8_t kProvVer = 0x25;
inline constexpr uint8_t kCallingPres = 0x26;   // u8
inline constexpr uint8_t kCallingTon = 0x27;    // u8
inline constexpr uint8_t kCallingTns = 0x28;    // u16
inline constexpr uint8_t kSamplingRate = 0x29;  // u16
inline constexpr uint8_t kCauseCode = 0x2A;     // u8 Q.931 cause
inline constexpr uint8_t kEncryption = 0x2B;    // u16
inline constexpr uint8_t kEncKey = 0x2C;
inline constexpr uint8_t kCodecPrefs = 0x2D;  // string of preference letters
inline constexpr uint8_t kRrJitter = 0x2E;    // u32
inline constexpr uint8_t kRrLoss = 0x2F;      // u32: percent << 24 | count
inline constexpr uint8_t kRrPkts = 0x30;      // u32
inline constexpr uint8_t kRrDelay = 0x31;     // u16
inline constexpr uint8_t kRrDropped = 0x32;   // u32
inline constexpr uint8_t kRrOoo = 0x33;       // u32
inline constexpr uint8_t kVariable = 0x34;    // string name=value
inline constexpr uint8_t kOspToken = 0x35;
inline constexpr uint8_t kCallToken = 0x36;    // opaque; empty = "tokens supported"
inline constexpr uint8_t kCapability2 = 0x37;  // version 0 + u64 format bits
inline constexpr uint8_t kFormat2 = 0x38;      // version 0 + u64 format bits
inline constexpr uint8_t kCallingAni2 = 0x39;  // u32
}  // namespace ie

// Bits of the ENCRYPTION element (16 bits on the wire).
namespace encryption_method {
inline constexpr uint16_t kAes128 = 0x0001;
inline constexpr uint16_t kKeyRotation = 0x8000;  // RTKEY; not offered by us
}  // namespace encryption_method

// Bits of the AUTHMETHODS element.
namespace auth_method {
inline constexpr uint16_t kPlaintext = 0x0001;
inline constexpr uint16_t kMd5 = 0x0002;
inline constexpr uint16_t kRsa = 0x0004;
}  // namespace auth_method

inline constexpr size_t kMaxIeDataSize = 255;
inline constexpr uint16_t kProtocolVersion = 2;

// The address in an APPARENT_ADDR element; IPv4 or IPv6 by the element's
// length (16 or 28 octets). `address` holds 4 or 16 octets.
struct IeAddress {
  bool ipv6 = false;
  std::array<uint8_t, 16> address{};  // IPv4 in the first 4 octets
  uint16_t port = 0;
  uint32_t flow_info = 0;  // IPv6 only
  uint32_t scope_id = 0;   // IPv6 only

  bool operator==(const IeAddress& o) const;
};

// DATETIME: seconds are carried in steps of two.
struct IeDateTime {
  int year = 2000;  // 2000..2127
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;     // 0..23
  int minute = 0;   // 0..59
  int second = 0;   // 0..59, rounded down to even on the wire

  bool operator==(const IeDateTime& o) const;
};

struct Ie {
  uint8_t id = 0;
  std::vector<uint8_t> data;
};

// An ordered list of elements, as on the wire. Where an element appears more
// than once, the getters return the last one. Data longer than 255 octets is
// cut at 255 (the wire cannot carry more); strings are cut at the last whole
// UTF-8 character that fits.
class IeList {
 public:
  IeList& add_bytes(uint8_t id, const uint8_t* data, size_t size);
  IeList& add_bytes(uint8_t id, const std::vector<uint8_t>& data) {
    return add_bytes(id, data.data(), data.size());
  }
  IeList& add_string(uint8_t id, std::string_view value);
  IeList& add_empty(uint8_t id) { return add_bytes(id, nullptr, 0); }
  IeList& add_u8(uint8_t id, uint8_t value);
  IeList& add_u16(uint8_t id, uint16_t value);
  IeList& add_u32(uint8_t id, uint32_t value);
  // CAPABILITY2 / FORMAT2: a version octet 0 followed by 64 bits.
  IeList& add_bitmask64(uint8_t id, uint64_t value);
  IeList& add_addr(uint8_t id, const IeAddress& address);
  IeList& add_datetime(uint8_t id, const IeDateTime& when);

  bool has(uint8_t id) const { return find(id) != nullptr; }
  // The data of the last element `id`, or null.
  const std::vector<uint8_t>* find(uint8_t id) const;
  std::optional<std::string> get_string(uint8_t id) const;
  std::optional<std::vector<uint8_t>> get_bytes(uint8_t id) const;
  // nullopt if absent or of the wrong length.
  std::optional<uint8_t> get_u8(uint8_t id) const;
  std::optional<uint16_t> get_u16(uint8_t id) const;
  std::optional<uint32_t> get_u32(uint8_t id) const;
  // nullopt if absent, not 9 octets or of a version other than 0.
  std::optional<uint64_t> get_bitmask64(uint8_t id) const;
  std::optional<IeAddress> get_addr(uint8_t id) const;
  // nullopt if absent, of the wrong length or out of range.
  std::optional<IeDateTime> get_datetime(uint8_t id) const;

  const std::vector<Ie>& items() const { return items_; }
  bool empty() const { return items_.empty(); }
  size_t size() const { return items_.size(); }

 private:
  std::vector<Ie> items_;
};

// nullopt if an element's length runs past the end of the data. Unknown
// elements are kept.
std::optional<IeList> decode_ies(const uint8_t* data, size_t size);
inline std::optional<IeList> decode_ies(const std::vector<uint8_t>& bytes) {
  return decode_ies(bytes.data(), bytes.size());
}
std::vector<uint8_t> encode_ies(const IeList& list);

}  // namespace kalvane::proto
