// IAX2 datagrams as values: full frames, mini voice frames and the meta frames
// we recognise only to drop them. Pure functions over bytes; every decoder is
// bounds-checked and reports why it refused a datagram.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kalvane::proto {

// Frame types (octet 10 of a full frame).
namespace frame_type {
inline constexpr uint8_t kDtmfEnd = 0x01;  // DTMF, sent at key-up
inline constexpr uint8_t kVoice = 0x02;
inline constexpr uint8_t kVideo = 0x03;
inline constexpr uint8_t kControl = 0x04;
inline constexpr uint8_t kNull = 0x05;
inline constexpr uint8_t kIax = 0x06;
inline constexpr uint8_t kText = 0x07;
inline constexpr uint8_t kImage = 0x08;
inline constexpr uint8_t kHtml = 0x09;
inline constexpr uint8_t kCng = 0x0A;
inline constexpr uint8_t kModem = 0x0B;
inline constexpr uint8_t kDtmfBegin = 0x0C;  // sent at key-down by servers
}  // namespace frame_type

// Subclasses of frame type IAX.
namespace iax_subclass {
inline constexpr uint32_t kNew = 0x01;
inline constexpr uint32_t kPing = 0x02;
inline constexpr uint32_t kPong = 0x03;
inline constexpr uint32_t kAck = 0x04;
inline constexpr uint32_t kHangup = 0x05;
inline constexpr uint32_t kReject = 0x06;
inline constexpr uint32_t kAccept = 0x07;
inline constexpr uint32_t kAuthReq = 0x08;
inline constexpr uint32_t kAuthRep = 0x09;
inline constexpr uint32_t kInval = 0x0A;
inline constexpr uint32_t kLagRq = 0x0B;
inline constexpr uint32_t kLagRp = 0x0C;
inline constexpr uint32_t kRegReq = 0x0D;
inline constexpr uint32_t kRegAuth = 0x0E;
inline constexpr uint32_t kRegAck = 0x0F;
inline constexpr uint32_t kRegRej = 0x10;
inline constexpr uint32_t kRegRel = 0x11;
inline constexpr uint32_t kVnak = 0x12;
inline constexpr uint32_t kDpReq = 0x13;
inline constexpr uint32_t kDpRep = 0x14;
inline constexpr uint32_t kDial = 0x15;
inline constexpr uint32_t kTxReq = 0x16;
inline constexpr uint32_t kTxCnt = 0x17;
inline constexpr uint32_t kTxAcc = 0x18;
inline constexpr uint32_t kTxReady = 0x19;
inline constexpr uint32_t kTxRel = 0x1A;
inline constexpr uint32_t kTxRej = 0x1B;
inline constexpr uint32_t kQuelch = 0x1C;
inline constexpr uint32_t kUnquelch = 0x1D;
inline constexpr uint32_t kPoke = 0x1E;
inline constexpr uint32_t kPage = 0x1F;
inline constexpr uint32_t kMwi = 0x20;
inline constexpr uint32_t kUnsupport = 0x21;
inline constexpr uint32_t kTransfer = 0x22;
inline constexpr uint32_t kProvision = 0x23;
inline constexpr uint32_t kFwDownl = 0x24;
inline constexpr uint32_t kFwData = 0x25;
inline constexpr uint32_t kTxMedia = 0x26;
inline constexpr uint32_t kRtKey = 0x27;
inline constexpr uint32_t kCallToken = 0x28;
}  // namespace iax_subclass

// Subclasses of frame type CONTROL.
namespace control_subclass {
inline constexpr uint32_t kHangup = 1;
inline constexpr uint32_t kRing = 2;
inline constexpr uint32_t kRinging = 3;
inline constexpr uint32_t kAnswer = 4;
inline constexpr uint32_t kBusy = 5;
inline constexpr uint32_t kTakeOffHook = 6;
inline constexpr uint32_t kOffHook = 7;
inline constexpr uint32_t kCongestion = 8;
inline constexpr uint32_t kFlash = 9;
inline constexpr uint32_t kWink = 10;
inline constexpr uint32_t kOption = 11;
inline constexpr uint32_t kKey = 12;
inline constexpr uint32_t kUnkey = 13;
inline constexpr uint32_t kProgress = 14;
inline constexpr uint32_t kProceeding = 15;
inline constexpr uint32_t kHold = 16;
inline constexpr uint32_t kUnhold = 17;
inline constexpr uint32_t kVidUpdate = 18;
inline constexpr uint32_t kSrcUpdate = 20;  // never crosses a link; listed to be ignored
inline constexpr uint32_t kConnectedLine = 22;
inline constexpr uint32_t kRedirecting = 23;
inline constexpr uint32_t kT38Parameters = 24;
inline constexpr uint32_t kAoc = 28;
inline constexpr uint32_t kIncomplete = 30;
inline constexpr uint32_t kMcid = 31;
// Octet 0xFF on the wire: "stop indications" (no value of its own).
inline constexpr uint64_t kStopIndications = ~uint64_t{0};
}  // namespace control_subclass

// HTML frame subclasses.
namespace html_subclass {
inline constexpr uint32_t kUrl = 0x01;
inline constexpr uint32_t kData = 0x02;
inline constexpr uint32_t kBegin = 0x04;
inline constexpr uint32_t kEnd = 0x08;
inline constexpr uint32_t kLoadComplete = 0x10;
inline constexpr uint32_t kNoSupport = 0x11;
inline constexpr uint32_t kLinkUrl = 0x12;
inline constexpr uint32_t kUnlink = 0x13;
inline constexpr uint32_t kLinkReject = 0x14;
}  // namespace html_subclass

inline constexpr size_t kFullHeaderSize = 12;
inline constexpr size_t kMiniHeaderSize = 4;
inline constexpr size_t kMetaVideoHeaderSize = 6;
inline constexpr uint16_t kMaxCallNumber = 0x7FFF;
// Largest datagram a peer is expected to read.
inline constexpr size_t kMaxDatagramSize = 4096;

// The subclass octet: values below 0x80 are literal, larger powers of two are
// sent as 0x80 | exponent. 0xFF is a value of its own (kStopIndications).
// Decoding accepts a 7-bit exponent; exponents above 63 cannot be held and
// are refused.
std::optional<uint64_t> decode_subclass(uint8_t octet);
// nullopt if the value is neither below 0x80 nor a power of two.
std::optional<uint8_t> encode_subclass(uint64_t value);

struct FullFrame {
  uint16_t source_call = 0;  // 15 bits
  uint16_t dest_call = 0;    // 15 bits
  bool retransmitted = false;
  uint32_t timestamp = 0;
  uint8_t oseqno = 0;
  uint8_t iseqno = 0;
  uint8_t type = 0;
  uint64_t subclass = 0;      // decoded value (a format bit can exceed 32 bits)
  bool video_marker = false;  // video only: last packet of a picture
  std::vector<uint8_t> payload;

  bool operator==(const FullFrame& other) const;
  bool operator!=(const FullFrame& other) const { return !(*this == other); }
};

// A first transmission (no R bit, no video marker) with the given header.
FullFrame make_full_frame(uint16_t source_call, uint16_t dest_call, uint32_t timestamp,
                          uint8_t oseqno, uint8_t iseqno, uint8_t type, uint64_t subclass,
                          std::vector<uint8_t> payload = {});

struct MiniFrame {
  uint16_t source_call = 0;  // 15 bits, never 0
  uint16_t timestamp = 0;    // low 16 bits of the call's timestamp
  std::vector<uint8_t> payload;

  bool operator==(const MiniFrame& other) const;
  bool operator!=(const MiniFrame& other) const { return !(*this == other); }
};

enum class DatagramKind {
  kFull,
  kMini,
  kMetaVideo,  // recognised, not supported: dropped
  kMetaTrunk,  // recognised, not supported: dropped
  kMetaOther,  // unknown meta command: dropped
  kMalformed,
};

enum class DecodeError {
  kNone,
  kEmpty,
  kTooShort,     // shorter than the header of its kind
  kWrongKind,    // e.g. a mini frame handed to decode_full
  kBadSubclass,  // subclass octet with an exponent we cannot hold
};

// A short English description of `error`, for logs.
const char* describe(DecodeError error);

DatagramKind classify(const uint8_t* data, size_t size);
inline DatagramKind classify(const std::vector<uint8_t>& bytes) {
  return classify(bytes.data(), bytes.size());
}

std::optional<FullFrame> decode_full(const uint8_t* data, size_t size,
                                     DecodeError* error = nullptr);
inline std::optional<FullFrame> decode_full(const std::vector<uint8_t>& bytes,
                                            DecodeError* error = nullptr) {
  return decode_full(bytes.data(), bytes.size(), error);
}

std::optional<MiniFrame> decode_mini(const uint8_t* data, size_t size,
                                     DecodeError* error = nullptr);
inline std::optional<MiniFrame> decode_mini(const std::vector<uint8_t>& bytes,
                                            DecodeError* error = nullptr) {
  return decode_mini(bytes.data(), bytes.size(), error);
}

// Empty when the frame cannot be put on the wire (call number above 15 bits,
// subclass not encodable, video marker on a subclass that uses bit 6).
std::vector<uint8_t> encode_full(const FullFrame& frame);
// Empty when the call number is 0 or above 15 bits.
std::vector<uint8_t> encode_mini(const MiniFrame& frame);

}  // namespace kalvane::proto
