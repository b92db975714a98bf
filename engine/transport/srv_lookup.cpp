/*
 * Asks DNS for a host's SRV records, decodes the reply and puts the targets in the order to try.
 * The reply goes through parse_srv_answer(), unusable records are removed, and order_srv() draws
 * the rest by weight. A failed query and a host without records both give an empty answer that is
 * not declined. The random source is passed in as a function, so the order depends only on the
 * records and the numbers drawn.
 */
#include "transport/srv_lookup.h"

#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <type_traits>

namespace kalvane::transport {

std::vector<SrvRecord> parse_srv_answer(const uint8_t* reply, size_t size) {
  std::vector<SrvRecord> records;
  ns_msg message{};
  if (!reply || size > 65535 || ns_initparse(reply, static_cast<int>(size), &message) != 0)
    return records;
  const int count = ns_msg_count(message, ns_s_an);
  for (int i = 0; i < count; ++i) {
    ns_rr rr{};
    // A record that does not parse hides where the next one starts, so the loop ends; those
    // decoded before it are kept.
    if (ns_parserr(&message, ns_s_an, i, &rr) != 0) break;
    if (ns_rr_type(rr) != ns_t_srv || ns_rr_class(rr) != ns_c_in) continue;
    const unsigned char* data = ns_rr_rdata(rr);
    // Three 16-bit numbers take six bytes, and even the shortest name, the root, takes one more.
    if (ns_rr_rdlen(rr) < 7) continue;
    SrvRecord record;
    record.priority = ns_get16(data);
    record.weight = ns_get16(data + 2);
    record.port = ns_get16(data + 4);
    char name[NS_MAXDNAME];
    // The name may be compressed, pointing back to an earlier part of the message, so the bounds
    // of the whole message are needed.
    if (dn_expand(ns_msg_base(message), ns_msg_end(message), data + 6, name, sizeof name) < 0)
      continue;
    record.target = name[0] ? name : ".";
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<SrvRecord> order_srv(std::vector<SrvRecord> records,
                                 const std::function<uint32_t(uint32_t)>& pick) {
  std::stable_sort(records.begin(), records.end(),
                   [](const SrvRecord& a, const SrvRecord& b) { return a.priority < b.priority; });
  std::vector<SrvRecord> ordered;
  auto group = records.begin();
  while (group != records.end()) {
    auto end = std::find_if(group, records.end(),
                            [&](const SrvRecord& r) { return r.priority != group->priority; });
    std::vector<SrvRecord> left(group, end);
    // Weight 0 first, so that it keeps its small chance (RFC 2782).
    std::stable_partition(left.begin(), left.end(), [](const SrvRecord& r) { return !r.weight; });
    while (!left.empty()) {
      uint32_t total = 0;
      for (const SrvRecord& r : left) total += r.weight;
      // With weights 0, 10 and 30 the total is 40: a draw of 0 takes the first record, 1 to 10 the
      // second and 11 to 40 the third.
      const uint32_t drawn = pick(total);
      uint32_t running = 0;
      // Keeps the index in range should pick() return more than the total.
      size_t chosen = left.size() - 1;
      for (size_t i = 0; i < left.size(); ++i) {
        running += left[i].weight;
        if (running >= drawn) {
          chosen = i;
          break;
        }
      }
      ordered.push_back(std::move(left[chosen]));
      left.erase(left.begin() + static_cast<std::ptrdiff_t>(chosen));
    }
    group = end;
  }
  return ordered;
}

SrvAnswer lookup_iax_srv(const std::string& host) {
  SrvAnswer answer;
  // The prefix added below is ten characters long; the limit leaves room for it.
  if (host.empty() || host.size() > NS_MAXDNAME - 12) return answer;
  // A resolver state of this thread's own: res_query's global one is not
  // safe on several threads at once.
  auto state = std::make_unique<std::remove_pointer_t<res_state>>();
  std::memset(state.get(), 0, sizeof *state);
  if (res_ninit(state.get()) != 0) return answer;
  std::vector<uint8_t> reply(NS_PACKETSZ * 16);
  const std::string name = "_iax._udp." + host;
  const int size = res_nquery(state.get(), name.c_str(), ns_c_in, ns_t_srv, reply.data(),
                              static_cast<int>(reply.size()));
  res_nclose(state.get());
  if (size <= 0) return answer;
  // Capped at the buffer's size, so that a longer reported length cannot lead the parser past its
  // end.
  std::vector<SrvRecord> records =
      parse_srv_answer(reply.data(), std::min<size_t>(static_cast<size_t>(size), reply.size()));
  // This test must precede the removal below, which would take out that very record. Beside other
  // records, a "." target is merely dropped.
  if (records.size() == 1 && records.front().target == ".") {
    answer.declined = true;
    return answer;
  }
  records.erase(std::remove_if(records.begin(), records.end(),
                               [](const SrvRecord& r) { return r.target == "." || !r.port; }),
                records.end());
  std::random_device device;
  std::mt19937 random(device());
  answer.records = order_srv(std::move(records), [&random](uint32_t n) {
    return std::uniform_int_distribution<uint32_t>(0, n)(random);
  });
  return answer;
}

}  // namespace kalvane::transport
