// DNS SRV records for IAX2 servers (_iax._udp.<host>): decoding an answer,
// the order in which to try its targets, and the lookup itself. The lookup
// blocks; the resolver runs it on its own threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kalvane::transport {

struct SrvRecord {
  uint16_t priority = 0;
  uint16_t weight = 0;
  uint16_t port = 0;
  std::string target;  // without the trailing dot; "." alone: no service here

  bool operator==(const SrvRecord& o) const {
    return priority == o.priority && weight == o.weight && port == o.port && target == o.target;
  }
};

// The SRV records in the answer section of a DNS reply; nothing when the
// reply does not decode.
std::vector<SrvRecord> parse_srv_answer(const uint8_t* reply, size_t size);

// The records in the order to try them: lowest priority first and, within
// one priority, drawn by weight (a record of weight 0 rarely comes first).
// `pick(n)` returns a number from 0 to n inclusive, uniformly.
std::vector<SrvRecord> order_srv(std::vector<SrvRecord> records,
                                 const std::function<uint32_t(uint32_t)>& pick);

struct SrvAnswer {
  std::vector<SrvRecord> records;  // in the order to try; empty: no record
  bool declined = false;           // the one record says "no service" (target ".")
};

// Looks up _iax._udp.<host> with the system's resolver configuration.
SrvAnswer lookup_iax_srv(const std::string& host);

}  // namespace kalvane::transport
