/*
 * Turns IAX2 datagrams into frame values and back, with no state kept between calls. classify
 * sorts a datagram by its leading header bits; decode_full and decode_mini repeat the checks they
 * depend on, so they do not need it to have run first. A refused datagram gives nullopt plus a
 * reason through the optional error pointer, while the encoders signal refusal with an empty
 * vector. Full frames pass through the subclass codec in both directions, and video frames also
 * carry a marker in bit 6 of that octet.
 */
#include "protocol/frame.h"

#include "protocol/bytes.h"

namespace kalvane::proto {
namespace {

constexpr uint8_t kCompressedBit = 0x80;
constexpr uint8_t kVideoMarkerBit = 0x40;
constexpr uint8_t kStopIndicationsOctet = 0xFF;

void set_error(DecodeError* out, DecodeError error) {
  if (out) *out = error;
}

}  // namespace

std::optional<uint64_t> decode_subclass(uint8_t octet) {
  // Tested ahead of the exponent form, where 0xFF would read as exponent 127 and be refused.
  if (octet == kStopIndicationsOctet) return control_subclass::kStopIndications;
  if (!(octet & kCompressedBit)) return octet;
  const unsigned exponent = octet & 0x7F;
  // Shifting a 64-bit value by 64 or more is undefined, so 0xBF (exponent 63) is the highest
  // exponent octet accepted.
  if (exponent > 63) return std::nullopt;
  return uint64_t{1} << exponent;
}

std::optional<uint8_t> encode_subclass(uint64_t value) {
  if (value == control_subclass::kStopIndications) return kStopIndicationsOctet;
  if (value < kCompressedBit) return static_cast<uint8_t>(value);
  // Clearing the lowest set bit leaves zero for a power of two; 0 itself has already returned as a
  // literal. For 0x200 the loop below stops at 9, giving octet 0x89.
  if (value & (value - 1)) return std::nullopt;
  uint8_t exponent = 0;
  while ((uint64_t{1} << exponent) != value) ++exponent;
  return static_cast<uint8_t>(kCompressedBit | exponent);
}

bool FullFrame::operator==(const FullFrame& o) const {
  return source_call == o.source_call && dest_call == o.dest_call &&
         retransmitted == o.retransmitted && timestamp == o.timestamp && oseqno == o.oseqno &&
         iseqno == o.iseqno && type == o.type && subclass == o.subclass &&
         video_marker == o.video_marker && payload == o.payload;
}

// Nothing is range-checked here: a call number above 15 bits or an unencodable subclass surfaces
// later, as an empty result from encode_full.
FullFrame make_full_frame(uint16_t source_call, uint16_t dest_call, uint32_t timestamp,
                          uint8_t oseqno, uint8_t iseqno, uint8_t type, uint64_t subclass,
                          std::vector<uint8_t> payload) {
  FullFrame frame;
  frame.source_call = source_call;
  frame.dest_call = dest_call;
  frame.timestamp = timestamp;
  frame.oseqno = oseqno;
  frame.iseqno = iseqno;
  frame.type = type;
  frame.subclass = subclass;
  frame.payload = std::move(payload);
  return frame;
}

bool MiniFrame::operator==(const MiniFrame& o) const {
  return source_call == o.source_call && timestamp == o.timestamp && payload == o.payload;
}

const char* describe(DecodeError error) {
  switch (error) {
    case DecodeError::kNone:
      return "no error";
    case DecodeError::kEmpty:
      return "empty datagram";
    case DecodeError::kTooShort:
      return "datagram shorter than its header";
    case DecodeError::kWrongKind:
      return "datagram of another kind";
    case DecodeError::kBadSubclass:
      return "subclass octet out of range";
  }
  return "unknown error";
}

DatagramKind classify(const uint8_t* data, size_t size) {
  if (!data || size < kMiniHeaderSize) return DatagramKind::kMalformed;
  if (data[0] & 0x80) {
    return size >= kFullHeaderSize ? DatagramKind::kFull : DatagramKind::kMalformed;
  }
  // With the top bit clear, the first two octets are a mini frame's call number; zero there marks
  // a meta frame, told apart by the third octet.
  if (data[0] != 0 || data[1] != 0) return DatagramKind::kMini;
  if (data[2] & 0x80) {
    return size >= kMetaVideoHeaderSize ? DatagramKind::kMetaVideo : DatagramKind::kMalformed;
  }
  if (data[2] == 0x01) return DatagramKind::kMetaTrunk;
  return DatagramKind::kMetaOther;
}

std::optional<FullFrame> decode_full(const uint8_t* data, size_t size, DecodeError* error) {
  set_error(error, DecodeError::kNone);
  if (!data || size == 0) {
    set_error(error, DecodeError::kEmpty);
    return std::nullopt;
  }
  // The kind is checked before the length, so a three-octet datagram with the top bit clear
  // reports kWrongKind, not kTooShort.
  if (!(data[0] & 0x80)) {
    set_error(error, DecodeError::kWrongKind);
    return std::nullopt;
  }
  if (size < kFullHeaderSize) {
    set_error(error, DecodeError::kTooShort);
    return std::nullopt;
  }
  FullFrame frame;
  frame.source_call = read_u16(data) & kMaxCallNumber;
  const uint16_t word1 = read_u16(data + 2);
  frame.retransmitted = (word1 & 0x8000) != 0;
  frame.dest_call = word1 & kMaxCallNumber;
  frame.timestamp = read_u32(data + 4);
  frame.oseqno = data[8];
  frame.iseqno = data[9];
  frame.type = data[10];
  uint8_t subclass_octet = data[11];
  // 0xFF is left whole, as clearing bit 6 would turn it into 0xBF, exponent 63. Otherwise the
  // marker must come off before decoding: 0xD3 gives marker set and 0x93, which decodes to 1 <<
  // 19.
  if (frame.type == frame_type::kVideo && subclass_octet != kStopIndicationsOctet) {
    frame.video_marker = (subclass_octet & kVideoMarkerBit) != 0;
    subclass_octet &= static_cast<uint8_t>(~kVideoMarkerBit);
  }
  const auto subclass = decode_subclass(subclass_octet);
  if (!subclass) {
    set_error(error, DecodeError::kBadSubclass);
    return std::nullopt;
  }
  frame.subclass = *subclass;
  frame.payload.assign(data + kFullHeaderSize, data + size);
  return frame;
}

std::optional<MiniFrame> decode_mini(const uint8_t* data, size_t size, DecodeError* error) {
  set_error(error, DecodeError::kNone);
  if (!data || size == 0) {
    set_error(error, DecodeError::kEmpty);
    return std::nullopt;
  }
  // The size test comes first so that data[1] is not read from a one-octet datagram.
  if (size < 2 || (data[0] & 0x80) || (data[0] == 0 && data[1] == 0)) {
    set_error(error, size < 2 ? DecodeError::kTooShort : DecodeError::kWrongKind);
    return std::nullopt;
  }
  if (size < kMiniHeaderSize) {
    set_error(error, DecodeError::kTooShort);
    return std::nullopt;
  }
  MiniFrame frame;
  frame.source_call = read_u16(data);
  frame.timestamp = read_u16(data + 2);
  frame.payload.assign(data + kMiniHeaderSize, data + size);
  return frame;
}

std::vector<uint8_t> encode_full(const FullFrame& frame) {
  if (frame.source_call > kMaxCallNumber || frame.dest_call > kMaxCallNumber) return {};
  auto subclass_octet = encode_subclass(frame.subclass);
  if (!subclass_octet) return {};
  // The octet is still a literal here, so the power-of-two test singles out 0x40. Its replacement
  // 0x86 has bit 6 clear and decodes back to 64.
  if (frame.type == frame_type::kVideo && *subclass_octet != kStopIndicationsOctet &&
      !(*subclass_octet & kCompressedBit) && (*subclass_octet & kVideoMarkerBit) &&
      !(frame.subclass & (frame.subclass - 1))) {
    // 0x40 as a literal would read as the marker: use the power-of-two form.
    subclass_octet = static_cast<uint8_t>(kCompressedBit | 6);
  }
  // Exponent octets end at 0xBF and leave bit 6 free, so the clash is with literals from 0x41 to
  // 0x7F and with 0xFF, which cannot carry a marker either.
  if (frame.video_marker) {
    if (frame.type != frame_type::kVideo || (*subclass_octet & kVideoMarkerBit)) return {};
    *subclass_octet |= kVideoMarkerBit;
  } else if (frame.type == frame_type::kVideo && *subclass_octet != kStopIndicationsOctet &&
             (*subclass_octet & kVideoMarkerBit)) {
    // Bit 6 of a video subclass is the marker; such a value cannot be sent.
    return {};
  }
  std::vector<uint8_t> out;
  out.reserve(kFullHeaderSize + frame.payload.size());
  append_u16(out, static_cast<uint16_t>(0x8000 | frame.source_call));
  append_u16(out, static_cast<uint16_t>((frame.retransmitted ? 0x8000 : 0) | frame.dest_call));
  append_u32(out, frame.timestamp);
  out.push_back(frame.oseqno);
  out.push_back(frame.iseqno);
  out.push_back(frame.type);
  out.push_back(*subclass_octet);
  out.insert(out.end(), frame.payload.begin(), frame.payload.end());
  return out;
}

std::vector<uint8_t> encode_mini(const MiniFrame& frame) {
  // A zero call number would put two zero octets in front, which classify takes for a meta frame.
  if (frame.source_call == 0 || frame.source_call > kMaxCallNumber) return {};
  std::vector<uint8_t> out;
  out.reserve(kMiniHeaderSize + frame.payload.size());
  append_u16(out, frame.source_call);
  append_u16(out, frame.timestamp);
  out.insert(out.end(), frame.payload.begin(), frame.payload.end());
  return out;
}

}  // namespace kalvane::proto
