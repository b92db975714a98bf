#include "transport/netlink_watch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kalvane::transport {
namespace {

constexpr size_t kQueueLimit = 1024;  // a flapping link must not grow it without end

std::optional<SocketAddress> address_from(int family, const void* octets, size_t length) {
  if (family == AF_INET && length >= 4) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    std::memcpy(&v4.sin_addr, octets, 4);
    return SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&v4), sizeof v4);
  }
  if (family == AF_INET6 && length >= 16) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    std::memcpy(&v6.sin6_addr, octets, 16);
    return SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&v6), sizeof v6);
  }
  return std::nullopt;
}

void parse_address(const nlmsghdr* header, std::vector<NetworkChange>& out) {
  if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return;
  const auto* message = static_cast<const ifaddrmsg*>(NLMSG_DATA(header));
  int length = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(ifaddrmsg)));
  std::optional<SocketAddress> local, address;
  for (const rtattr* attr = IFA_RTA(message); RTA_OK(attr, length); attr = RTA_NEXT(attr, length)) {
    const size_t size = RTA_PAYLOAD(attr);
    if (attr->rta_type == IFA_LOCAL)
      local = address_from(message->ifa_family, RTA_DATA(attr), size);
    if (attr->rta_type == IFA_ADDRESS)
      address = address_from(message->ifa_family, RTA_DATA(attr), size);
  }
  // On point-to-point links IFA_ADDRESS is the far end; IFA_LOCAL is ours.
  const std::optional<SocketAddress>& own = local ? local : address;
  if (!own) return;
  out.push_back({header->nlmsg_type == RTM_NEWADDR ? NetworkChange::Kind::kAddressAdded
                                                   : NetworkChange::Kind::kAddressRemoved,
                 *own});
}

void parse_route(const nlmsghdr* header, std::vector<NetworkChange>& out) {
  if (header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
  const auto* message = static_cast<const rtmsg*>(NLMSG_DATA(header));
  // Only a default route of the main table says "the way out changed".
  if (message->rtm_dst_len != 0 || message->rtm_type != RTN_UNICAST) return;
  if (message->rtm_family != AF_INET && message->rtm_family != AF_INET6) return;
  int length = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(rtmsg)));
  uint32_t table = message->rtm_table;
  for (const rtattr* attr = RTM_RTA(message); RTA_OK(attr, length); attr = RTA_NEXT(attr, length)) {
    if (attr->rta_type == RTA_TABLE && RTA_PAYLOAD(attr) >= 4)
      std::memcpy(&table, RTA_DATA(attr), 4);
  }
  if (table != RT_TABLE_MAIN) return;
  out.push_back({header->nlmsg_type == RTM_NEWROUTE ? NetworkChange::Kind::kDefaultRouteAdded
                                                    : NetworkChange::Kind::kDefaultRouteRemoved,
                 SocketAddress{}});
}

}  // namespace

std::vector<NetworkChange> parse_netlink_changes(const uint8_t* data, size_t size) {
  std::vector<NetworkChange> out;
  if (!data) return out;
  // NLMSG_OK/NLMSG_NEXT want an aligned buffer; copy into one.
  std::vector<nlmsghdr> aligned((size + sizeof(nlmsghdr) - 1) / sizeof(nlmsghdr) + 1);
  std::memcpy(aligned.data(), data, size);
  int length = static_cast<int>(size);
  for (const nlmsghdr* header = aligned.data(); NLMSG_OK(header, length);
       header = NLMSG_NEXT(header, length)) {
    switch (header->nlmsg_type) {
      case RTM_NEWADDR:
      case RTM_DELADDR:
        parse_address(header, out);
        break;
      case RTM_NEWROUTE:
      case RTM_DELROUTE:
        parse_route(header, out);
        break;
      default:
        break;
    }
  }
  return out;
}

NetlinkWatch::NetlinkWatch(std::function<void()> notify) : notify_(std::move(notify)) {}

NetlinkWatch::~NetlinkWatch() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    if (write(stop_fd_.get(), &one, sizeof one) < 0) {
      // The thread also ends when the socket closes under it.
    }
    thread_.join();
  }
}

bool NetlinkWatch::start(std::string* error) {
  FileDescriptor fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
  FileDescriptor stop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd.valid() || !stop.valid()) {
    if (error) *error = std::string("no rtnetlink: ") + std::strerror(errno);
    return false;
  }
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    if (error) *error = std::string("rtnetlink bind: ") + std::strerror(errno);
    return false;
  }
  socket_ = std::move(fd);
  stop_fd_ = std::move(stop);
  thread_ = std::thread([this] { run(); });
  return true;
}

std::vector<NetworkChange> NetlinkWatch::take_changes() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<NetworkChange> out;
  out.swap(changes_);
  return out;
}

void NetlinkWatch::run() {
  pthread_setname_np(pthread_self(), "netlink-watch");  // for per-thread figures
  std::vector<uint8_t> buffer(64 * 1024);
  for (;;) {
    pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {stop_fd_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    bool any = false;
    for (;;) {
      const ssize_t got = recv(socket_.get(), buffer.data(), buffer.size(), 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        if (errno == ENOBUFS) {
          // Messages were lost: say that something changed, whatever it was.
          std::lock_guard<std::mutex> lock(mutex_);
          changes_.push_back({NetworkChange::Kind::kLost, SocketAddress{}});
          any = true;
          continue;
        }
        break;  // EAGAIN: all read
      }
      auto changes = parse_netlink_changes(buffer.data(), static_cast<size_t>(got));
      if (changes.empty()) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& change : changes) {
        if (changes_.size() >= kQueueLimit) changes_.erase(changes_.begin());
        changes_.push_back(change);
      }
      any = true;
    }
    if (any && notify_) notify_();
  }
}

}  // namespace kalvane::transport
