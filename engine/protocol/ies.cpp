/*
 * Builds, queries and serialises lists of information elements. The typed adders lay out their
 * value as octets and end in add_bytes, which enforces the size limit; the typed getters start
 * from find and check the length before reading. decode_ies fills a list through the same
 * add_bytes, and encode_ies writes the elements in list order. An adder and its getter must agree
 * on the layout, so change them in pairs.
 */
#include "protocol/ies.h"

#include <algorithm>

#include "protocol/bytes.h"

namespace kalvane::proto {
namespace {

// IPv4 is family 2, port 2, address 4 and 8 octets of zero padding; IPv6 is family 2, port 2, flow
// 4, address 16 and scope 4.
constexpr size_t kIpv4AddrSize = 16;
constexpr size_t kIpv6AddrSize = 28;
// The family octets follow the sender's host order; little-endian Linux
// writes AF_INET (2) and AF_INET6 (10) like this. Readers go by length.
constexpr uint8_t kFamilyIpv4[2] = {0x02, 0x00};
constexpr uint8_t kFamilyIpv6[2] = {0x0A, 0x00};

}  // namespace

bool IeAddress::operator==(const IeAddress& o) const {
  // For IPv4 the 12 unused octets are ignored, but flow_info and scope_id still count in the
  // comparison below.
  const size_t n = ipv6 ? 16 : 4;
  return ipv6 == o.ipv6 && port == o.port && flow_info == o.flow_info && scope_id == o.scope_id &&
         std::equal(address.begin(), address.begin() + n, o.address.begin());
}

bool IeDateTime::operator==(const IeDateTime& o) const {
  return year == o.year && month == o.month && day == o.day && hour == o.hour &&
         minute == o.minute && second == o.second;
}

IeList& IeList::add_bytes(uint8_t id, const uint8_t* data, size_t size) {
  Ie element;
  element.id = id;
  // The cap keeps the size within the single length octet encode_ies writes. Null or zero-length
  // input still appends an element, with empty data.
  if (data && size) element.data.assign(data, data + std::min(size, kMaxIeDataSize));
  items_.push_back(std::move(element));
  return *this;
}

IeList& IeList::add_string(uint8_t id, std::string_view value) {
  // value[cut] is the first octet dropped; while it is a continuation octet, the cut falls inside
  // a character. With a two-octet character at 254 and 255, the cut moves from 255 to 254 and
  // drops it whole.
  if (value.size() > kMaxIeDataSize) {
    // Cut before a UTF-8 continuation octet, so a name stays valid text.
    size_t cut = kMaxIeDataSize;
    while (cut > 0 && (static_cast<uint8_t>(value[cut]) & 0xC0) == 0x80) --cut;
    value = value.substr(0, cut);
  }
  return add_bytes(id, reinterpret_cast<const uint8_t*>(value.data()), value.size());
}

IeList& IeList::add_u8(uint8_t id, uint8_t value) { return add_bytes(id, &value, 1); }

IeList& IeList::add_u16(uint8_t id, uint16_t value) {
  std::vector<uint8_t> data;
  append_u16(data, value);
  return add_bytes(id, data);
}

IeList& IeList::add_u32(uint8_t id, uint32_t value) {
  std::vector<uint8_t> data;
  append_u32(data, value);
  return add_bytes(id, data);
}

IeList& IeList::add_bitmask64(uint8_t id, uint64_t value) {
  std::vector<uint8_t> data{0x00};
  append_u64(data, value);
  return add_bytes(id, data);
}

IeList& IeList::add_addr(uint8_t id, const IeAddress& address) {
  std::vector<uint8_t> data;
  const uint8_t* family = address.ipv6 ? kFamilyIpv6 : kFamilyIpv4;
  data.insert(data.end(), family, family + 2);
  append_u16(data, address.port);
  if (address.ipv6) {
    append_u32(data, address.flow_info);
    data.insert(data.end(), address.address.begin(), address.address.end());
    append_u32(data, address.scope_id);
  } else {
    data.insert(data.end(), address.address.begin(), address.address.begin() + 4);
    data.resize(kIpv4AddrSize, 0);
  }
  return add_bytes(id, data);
}

IeList& IeList::add_datetime(uint8_t id, const IeDateTime& when) {
  // Clamping keeps a field from spilling into its neighbour's bits once shifted.
  const auto field = [](int value, int lo, int hi) {
    return static_cast<uint32_t>(std::clamp(value, lo, hi));
  };
  // 2024-03-15 10:30:45 packs as 24, 3, 15, 10, 30 and 22, giving 0x306F53D6; it reads back with
  // 44 seconds.
  const uint32_t packed = (field(when.year - 2000, 0, 127) << 25) |
                          (field(when.month, 1, 12) << 21) | (field(when.day, 1, 31) << 16) |
                          (field(when.hour, 0, 23) << 11) | (field(when.minute, 0, 59) << 5) |
                          (field(when.second, 0, 59) / 2);
  return add_u32(id, packed);
}

// Scans from the back so the last duplicate wins. The pointer refers into items_, so a later add
// may invalidate it.
const std::vector<uint8_t>* IeList::find(uint8_t id) const {
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    if (it->id == id) return &it->data;
  }
  return nullptr;
}

std::optional<std::string> IeList::get_string(uint8_t id) const {
  const auto* data = find(id);
  if (!data) return std::nullopt;
  return std::string(data->begin(), data->end());
}

std::optional<std::vector<uint8_t>> IeList::get_bytes(uint8_t id) const {
  const auto* data = find(id);
  if (!data) return std::nullopt;
  return *data;
}

std::optional<uint8_t> IeList::get_u8(uint8_t id) const {
  const auto* data = find(id);
  if (!data || data->size() != 1) return std::nullopt;
  return (*data)[0];
}

std::optional<uint16_t> IeList::get_u16(uint8_t id) const {
  const auto* data = find(id);
  if (!data || data->size() != 2) return std::nullopt;
  return read_u16(data->data());
}

std::optional<uint32_t> IeList::get_u32(uint8_t id) const {
  const auto* data = find(id);
  if (!data || data->size() != 4) return std::nullopt;
  return read_u32(data->data());
}

std::optional<uint64_t> IeList::get_bitmask64(uint8_t id) const {
  const auto* data = find(id);
  // The size test must come first, since an empty element has no octet 0 to read.
  if (!data || data->size() != 9 || (*data)[0] != 0) return std::nullopt;
  return read_u64(data->data() + 1);
}

std::optional<IeAddress> IeList::get_addr(uint8_t id) const {
  const auto* data = find(id);
  if (!data) return std::nullopt;
  const uint8_t* p = data->data();
  IeAddress address;
  if (data->size() == kIpv4AddrSize) {
    address.port = read_u16(p + 2);
    std::copy(p + 4, p + 8, address.address.begin());
    return address;
  }
  // Offsets mirror add_addr: port at 2, flow at 4, address at 8, scope at 24.
  if (data->size() == kIpv6AddrSize) {
    address.ipv6 = true;
    address.port = read_u16(p + 2);
    address.flow_info = read_u32(p + 4);
    std::copy(p + 8, p + 24, address.address.begin());
    address.scope_id = read_u32(p + 24);
    return address;
  }
  return std::nullopt;
}

std::optional<IeDateTime> IeList::get_datetime(uint8_t id) const {
  const auto packed = get_u32(id);
  if (!packed) return std::nullopt;
  IeDateTime when;
  when.year = 2000 + static_cast<int>(*packed >> 25);
  when.month = static_cast<int>((*packed >> 21) & 0x0F);
  when.day = static_cast<int>((*packed >> 16) & 0x1F);
  when.hour = static_cast<int>((*packed >> 11) & 0x1F);
  when.minute = static_cast<int>((*packed >> 5) & 0x3F);
  when.second = static_cast<int>(*packed & 0x1F) * 2;
  // The bit fields hold more than a valid date: month reaches 15, hour 31, minute 63 and second
  // 62. Day needs no upper test, as its five bits end at 31.
  if (when.month < 1 || when.month > 12 || when.day < 1 || when.hour > 23 || when.minute > 59 ||
      when.second > 59) {
    return std::nullopt;
  }
  return when;
}

std::optional<IeList> decode_ies(const uint8_t* data, size_t size) {
  IeList list;
  // Null with size 0 counts as an empty payload, which an empty vector may pass.
  if (!data) return size == 0 ? std::optional<IeList>(list) : std::nullopt;
  size_t pos = 0;
  while (pos < size) {
    if (size - pos < 2) return std::nullopt;
    const uint8_t id = data[pos];
    const size_t length = data[pos + 1];
    pos += 2;
    // Compared with what remains, which cannot wrap because pos never exceeds size. For 06 03 61
    // 62, length 3 exceeds the 2 octets left, and the whole list is refused.
    if (length > size - pos) return std::nullopt;
    list.add_bytes(id, data + pos, length);
    pos += length;
  }
  return list;
}

std::vector<uint8_t> encode_ies(const IeList& list) {
  std::vector<uint8_t> out;
  // Order and duplicates are kept, so encoding a decoded list reproduces its input octets.
  for (const auto& element : list.items()) {
    out.push_back(element.id);
    out.push_back(static_cast<uint8_t>(element.data.size()));
    out.insert(out.end(), element.data.begin(), element.data.end());
  }
  return out;
}

}  // namespace kalvane::proto
