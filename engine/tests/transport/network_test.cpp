// SRV answers and their order, rtnetlink messages, and sending from a
// chosen local address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>

#include <cstring>
#include <map>
#include <vector>

#include "transport/local_address.h"
#include "transport/netlink_watch.h"
#include "transport/srv_lookup.h"
#include "transport/udp_socket.h"

namespace kalvane::transport {
namespace {

// --- DNS replies -----------------------------------------------------------

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// Writes each label after its length, then a zero octet: "pbx.test" becomes 3 pbx 4 test 0. Labels
// must be shorter than 64 octets, as larger length octets have another meaning in DNS.
void put_name(std::vector<uint8_t>& out, const std::string& dotted) {
  size_t start = 0;
  while (start < dotted.size()) {
    size_t dot = dotted.find('.', start);
    if (dot == std::string::npos) dot = dotted.size();
    out.push_back(static_cast<uint8_t>(dot - start));
    out.insert(out.end(), dotted.begin() + static_cast<long>(start),
               dotted.begin() + static_cast<long>(dot));
    start = dot + 1;
  }
  out.push_back(0);
}

// A reply to "_iax._udp.pbx.test SRV" with the given records; the first
// target is written out, later ones point back to the question's
// "pbx.test" (offset 22) with a compression pointer, as servers do.
std::vector<uint8_t> srv_reply(const std::vector<SrvRecord>& records, uint16_t type = 33) {
  std::vector<uint8_t> out;
  put16(out, 0x1234);  // id
  put16(out, 0x8180);  // response, recursion available, no error
  put16(out, 1);       // questions
  put16(out, static_cast<uint16_t>(records.size()));
  put16(out, 0);
  put16(out, 0);
  put_name(out, "_iax._udp.pbx.test");  // at offset 12; "pbx" at 12 + 10
  put16(out, 33);
  put16(out, 1);
  for (size_t i = 0; i < records.size(); ++i) {
    // The two top bits mark a pointer; the remaining 14 hold the offset, here 12.
    out.push_back(0xC0);  // owner: the question's name
    out.push_back(12);
    // The type goes into the answers alone; the question stays SRV, so a test can build a reply
    // with foreign records.
    put16(out, type);
    put16(out, 1);  // IN
    put16(out, 0);
    put16(out, 60);  // TTL
    // Built apart, because its length has to be written before it and depends on how the target is
    // encoded.
    std::vector<uint8_t> rdata;
    put16(rdata, records[i].priority);
    put16(rdata, records[i].weight);
    put16(rdata, records[i].port);
    const std::string& target = records[i].target;
    const std::string suffix = ".pbx.test";
    // The first record is left out so that one reply can have both spellings. "b.pbx.test" becomes
    // 1 b 0xC0 22, four octets where the full name takes twelve. What precedes the suffix must be
    // a single label, as one length octet covers it.
    if (i > 0 && target.size() > suffix.size() &&
        target.compare(target.size() - suffix.size(), suffix.size(), suffix) == 0) {
      const std::string label = target.substr(0, target.size() - suffix.size());
      rdata.push_back(static_cast<uint8_t>(label.size()));
      rdata.insert(rdata.end(), label.begin(), label.end());
      rdata.push_back(0xC0);
      rdata.push_back(22);
    } else if (target == ".") {
      // The root name is a single zero octet; put_name would write two for ".".
      rdata.push_back(0);
    } else {
      put_name(rdata, target);
    }
    put16(out, static_cast<uint16_t>(rdata.size()));
    out.insert(out.end(), rdata.begin(), rdata.end());
  }
  return out;
}

TEST(SrvAnswer, RecordsDecodeWithCompressedTargets) {
  const std::vector<SrvRecord> records = {
      {10, 60, 4570, "a.pbx.test"}, {10, 40, 4571, "b.pbx.test"}, {20, 0, 4569, "backup.example"}};
  const auto reply = srv_reply(records);
  // Compared as a whole, so the parser has to keep the reply's order. The third target lies
  // outside pbx.test and is written out in full.
  EXPECT_EQ(parse_srv_answer(reply.data(), reply.size()), records);
  const auto dot = srv_reply({{0, 0, 0, "."}});
  ASSERT_EQ(parse_srv_answer(dot.data(), dot.size()).size(), 1u);
  EXPECT_EQ(parse_srv_answer(dot.data(), dot.size())[0].target, ".");
}

TEST(SrvAnswer, BrokenAndForeignRepliesGiveNothing) {
  const auto good = srv_reply({{10, 0, 4570, "a.pbx.test"}});
  // Every cut of the reply decodes to nothing or to a whole record.
  for (size_t size = 0; size < good.size(); ++size) {
    const auto records = parse_srv_answer(good.data(), size);
    EXPECT_TRUE(records.empty()) << "cut at " << size;
  }
  const auto a_records = srv_reply({{10, 0, 4570, "a.pbx.test"}}, 1);
  EXPECT_TRUE(parse_srv_answer(a_records.data(), a_records.size()).empty());
  EXPECT_TRUE(parse_srv_answer(nullptr, 0).empty());
}

TEST(SrvOrder, LowerPriorityFirstAndWeightDecidesWithinOne) {
  const std::vector<SrvRecord> records = {
      {20, 0, 1, "late"}, {10, 1, 2, "light"}, {10, 3, 3, "heavy"}, {5, 0, 4, "first"}};
  // pick() returning its bound always lands on the last record of the
  // running sum; returning 0 on the first with weight (or weight 0).
  struct Case {
    // Within priority 10 the running sum is 1 at light and 4 at heavy, and a draw takes the first
    // record whose sum reaches it: 0 and 1 give light, 2 and 4 give heavy. The test of n keeps the
    // draw at 0 where weights add up to 0, as for first and late.
    uint32_t (*pick)(uint32_t);
    std::vector<std::string> order;
  } cases[] = {
      {[](uint32_t) { return 0u; }, {"first", "light", "heavy", "late"}},
      {[](uint32_t n) { return n; }, {"first", "heavy", "light", "late"}},
      {[](uint32_t n) { return n ? 1u : 0u; }, {"first", "light", "heavy", "late"}},
      {[](uint32_t n) { return n ? 2u : 0u; }, {"first", "heavy", "light", "late"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const SrvRecord& r : order_srv(records, c.pick)) got.push_back(r.target);
    EXPECT_EQ(got, c.order);
  }
}

TEST(SrvOrder, WeightsShareTheFirstPlaceInProportion) {
  // The record "zero" stands last in the list yet takes draw 0, so weightless records must lead
  // the running sum: zero 0, one 1, three 4.
  const std::vector<SrvRecord> records = {{1, 1, 1, "one"}, {1, 3, 2, "three"}, {1, 0, 3, "zero"}};
  std::map<std::string, int> first;
  uint32_t counter = 0;
  // Every value of pick() in turn: an exact share per record.
  for (int i = 0; i < 500; ++i) {
    // Draws run from 0 to n, both included. Later draws of the same ordering move the counter too;
    // the shares stay exact as long as each ordering makes the same number of draws and that
    // number is not a multiple of 5.
    const auto order = order_srv(records, [&](uint32_t n) { return counter++ % (n + 1); });
    ++first[order.front().target];
  }
  // Total weight 4, drawn 0..4: zero takes 0, one takes 1, three 2..4.
  EXPECT_EQ(first["zero"], 100);
  EXPECT_EQ(first["one"], 100);
  EXPECT_EQ(first["three"], 300);
}

// --- rtnetlink -------------------------------------------------------------

std::vector<uint8_t> message(uint16_t type, const void* body, size_t body_size,
                             const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& attrs) {
  // The header's space stays zero for now and is filled in last, when the total length is known.
  std::vector<uint8_t> out(NLMSG_LENGTH(body_size));
  std::memcpy(out.data() + NLMSG_HDRLEN, body, body_size);
  out.resize(NLMSG_ALIGN(out.size()));
  for (const auto& [kind, data] : attrs) {
    rtattr attr{};
    attr.rta_type = kind;
    // The length counts the attribute's header and data but not the padding, which the resize
    // below allows for: 4 octets of data give 8, 16 give 20.
    attr.rta_len = static_cast<unsigned short>(RTA_LENGTH(data.size()));
    const size_t at = out.size();
    out.resize(at + RTA_ALIGN(attr.rta_len));
    std::memcpy(out.data() + at, &attr, sizeof attr);
    std::memcpy(out.data() + at + RTA_LENGTH(0), data.data(), data.size());
  }
  nlmsghdr header{};
  header.nlmsg_type = type;
  // For an IPv4 address with one attribute: 16 for this header, 8 for the body and 8 for the
  // attribute, 32 in total. The size is a multiple of 4, so messages can be put end to end.
  header.nlmsg_len = static_cast<uint32_t>(out.size());
  std::memcpy(out.data(), &header, sizeof header);
  return out;
}

std::vector<uint8_t> octets(int family, const char* text) {
  std::vector<uint8_t> out(family == AF_INET ? 4 : 16);
  inet_pton(family, text, out.data());
  return out;
}

std::vector<uint8_t> address_message(uint16_t type, int family, const char* local,
                                     const char* peer = nullptr) {
  ifaddrmsg body{};
  body.ifa_family = static_cast<unsigned char>(family);
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> attrs;
  // On a point-to-point link IFA_ADDRESS names the far end and IFA_LOCAL our own; without a peer,
  // IFA_ADDRESS is our own.
  attrs.push_back({IFA_ADDRESS, octets(family, peer ? peer : local)});
  if (peer) attrs.push_back({IFA_LOCAL, octets(family, local)});
  return message(type, &body, sizeof body, attrs);
}

std::vector<uint8_t> route_message(uint16_t type, int family, unsigned char dst_len,
                                   unsigned char table = RT_TABLE_MAIN) {
  rtmsg body{};
  body.rtm_family = static_cast<unsigned char>(family);
  // A destination length of 0 matches every address, which makes this a default route.
  body.rtm_dst_len = dst_len;
  body.rtm_table = table;
  body.rtm_type = RTN_UNICAST;
  return message(type, &body, sizeof body, {});
}

SocketAddress ip(const char* text) { return *SocketAddress::from_numeric(text, 0); }

TEST(NetlinkChanges, AddressesAndDefaultRoutesInOneDatagram) {
  using K = NetworkChange::Kind;
  std::vector<uint8_t> datagram;
  for (const auto& part :
       {address_message(RTM_NEWADDR, AF_INET6, "2001:db8::7"),
        address_message(RTM_DELADDR, AF_INET, "192.0.2.5"),
        // point-to-point: ours is IFA_LOCAL, not the far end
        address_message(RTM_NEWADDR, AF_INET, "10.8.0.2", "10.8.0.1"),
        route_message(RTM_NEWROUTE, AF_INET6, 0),
        route_message(RTM_NEWROUTE, AF_INET, 24),                 // not default
        route_message(RTM_NEWROUTE, AF_INET, 0, RT_TABLE_LOCAL),  // not main
        route_message(RTM_DELROUTE, AF_INET, 0), route_message(RTM_NEWLINK, AF_INET, 0)}) {
    datagram.insert(datagram.end(), part.begin(), part.end());
  }
  // Five of the eight messages count, in the order sent; the link message is passed over because
  // of its type. Route changes carry an empty address.
  const std::vector<NetworkChange> expected = {
      {K::kAddressAdded, ip("2001:db8::7")},      {K::kAddressRemoved, ip("192.0.2.5")},
      {K::kAddressAdded, ip("10.8.0.2")},         {K::kDefaultRouteAdded, SocketAddress{}},
      {K::kDefaultRouteRemoved, SocketAddress{}},
  };
  EXPECT_EQ(parse_netlink_changes(datagram.data(), datagram.size()), expected);
}

TEST(NetlinkChanges, TruncatedMessagesAreSkippedWithoutReadingPastTheEnd) {
  const auto whole = address_message(RTM_NEWADDR, AF_INET6, "2001:db8::7");
  for (size_t size = 0; size < whole.size(); ++size) {
    // A copy of just this size, so that a memory checker can notice a read beyond the cut.
    auto part = std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(size));
    const auto changes = parse_netlink_changes(part.data(), part.size());
    EXPECT_TRUE(changes.empty()) << "cut at " << size;
  }
  // A header that claims more than there is.
  auto lying = whole;
  // The message is 44 octets long, so a parser going by this field alone would run far past the
  // buffer.
  reinterpret_cast<nlmsghdr*>(lying.data())->nlmsg_len = 4096;
  EXPECT_TRUE(parse_netlink_changes(lying.data(), lying.size()).empty());
}

// --- the local address -----------------------------------------------------

TEST(LocalAddress, LoopbackRoutesFromLoopbackAndIsTheSystemsOwn) {
  const auto source = source_address_for(SocketAddress::loopback_v4(4569));
  ASSERT_TRUE(source);
  EXPECT_EQ(source->host_string(), "127.0.0.1");
  EXPECT_EQ(source->port(), 0);
  const auto addresses = interface_addresses();
  // No interface address has port 1234, so has_address must compare without the port.
  EXPECT_TRUE(has_address(addresses, SocketAddress::loopback_v4(1234)));
  EXPECT_FALSE(has_address(addresses, ip("192.0.2.123")));
}

TEST(LocalAddress, SendingFromAnAddressThatIsNotOursFails) {
  UdpSocket receiver, sender;
  UdpSocket::Options any;
  any.preferred_port = 0;
  ASSERT_TRUE(receiver.open(any));
  ASSERT_TRUE(sender.open(any));
  const SocketAddress to = SocketAddress::loopback_v4(receiver.local_port());
  const uint8_t datagram[3] = {1, 2, 3};
  std::string error;
  EXPECT_TRUE(sender.send_from(ip("127.0.0.1"), to, datagram, sizeof datagram, &error)) << error;
  // An empty source leaves the choice of address to the system.
  EXPECT_TRUE(sender.send_from(SocketAddress{}, to, datagram, sizeof datagram, &error)) << error;
  EXPECT_FALSE(sender.send_from(ip("192.0.2.123"), to, datagram, sizeof datagram, &error));
  uint8_t buffer[16];
  SocketAddress from;
  ASSERT_EQ(receiver.poll(2000).readable, true);
  EXPECT_EQ(receiver.receive_from(buffer, sizeof buffer, &from), 3u);
  EXPECT_EQ(from.host_string(), "127.0.0.1");
  EXPECT_EQ(from.port(), sender.local_port());
}

}  // namespace
}  // namespace kalvane::transport
