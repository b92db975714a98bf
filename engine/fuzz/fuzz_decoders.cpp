// libFuzzer target for everything that reads outside input: the datagram
// classifier, the full and mini frame decoders, the element decoder and the
// parser of server names users type. Besides not crashing, every accepted
// input must survive decode -> encode -> decode unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/frame.h"
#include "protocol/ies.h"
#include "transport/address.h"

using namespace kalvane::proto;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void exercise_getters(const IeList& list) {
  for (const auto& element : list.items()) {
    list.get_string(element.id);
    list.get_u8(element.id);
    list.get_u16(element.id);
    list.get_u32(element.id);
    list.get_bitmask64(element.id);
    list.get_addr(element.id);
    list.get_datetime(element.id);
  }
}

void fuzz_ies(const uint8_t* data, size_t size) {
  const auto list = decode_ies(data, size);
  if (!list) return;
  exercise_getters(*list);
  const std::vector<uint8_t> wire = encode_ies(*list);
  // Element encoding has one form only: the octets come back as they were.
  check(wire == std::vector<uint8_t>(data, data + size));
  const auto again = decode_ies(wire);
  check(again && again->size() == list->size());
}

void fuzz_full(const uint8_t* data, size_t size) {
  const auto frame = decode_full(data, size);
  if (!frame) return;
  check(classify(data, size) == DatagramKind::kFull);
  const std::vector<uint8_t> wire = encode_full(*frame);
  check(!wire.empty());
  const auto again = decode_full(wire);
  check(again && *again == *frame);
  if (frame->type == frame_type::kIax) fuzz_ies(frame->payload.data(), frame->payload.size());
}

void fuzz_mini(const uint8_t* data, size_t size) {
  const auto frame = decode_mini(data, size);
  if (!frame) return;
  check(classify(data, size) == DatagramKind::kMini);
  const std::vector<uint8_t> wire = encode_mini(*frame);
  check(wire == std::vector<uint8_t>(data, data + size));
  const auto again = decode_mini(wire);
  check(again && *again == *frame);
}

void fuzz_host_port(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = kalvane::transport::parse_host_port(text);
  if (!parsed) return;
  check(!parsed->host.empty() && parsed->port != 0);
  // Written back in the canonical form, it reads the same.
  const bool v6 = parsed->host.find(':') != std::string::npos;
  const std::string again_text =
      (v6 ? "[" + parsed->host + "]" : parsed->host) + ":" + std::to_string(parsed->port);
  const auto again = kalvane::transport::parse_host_port(again_text);
  check(again && *again == *parsed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  classify(data, size);
  fuzz_full(data, size);
  fuzz_mini(data, size);
  fuzz_ies(data, size);
  fuzz_host_port(data, size);
  return 0;
}
