// Watches the system's addresses and routes (rtnetlink) on a thread of its
// own, so that the engine learns at once when the network under a
// registration or a call changes. Changes are collected by polling; an
// optional notifier (e.g. UdpSocket::wake) says that some are waiting.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transport/address.h"
#include "transport/udp_socket.h"

namespace kalvane::transport {

struct NetworkChange {
  enum class Kind {
    kAddressAdded,
    kAddressRemoved,
    kDefaultRouteAdded,
    kDefaultRouteRemoved,
    kLost,  // messages were lost: anything may have changed
  };
  Kind kind;
  SocketAddress address;  // port 0; empty for routes

  bool operator==(const NetworkChange& o) const { return kind == o.kind && address == o.address; }
};

// The changes in one datagram of rtnetlink messages (RTM_NEWADDR,
// RTM_DELADDR, RTM_NEWROUTE and RTM_DELROUTE of a default route); messages
// of other kinds, and broken ones, are skipped.
std::vector<NetworkChange> parse_netlink_changes(const uint8_t* data, size_t size);

class NetlinkWatch {
 public:
  explicit NetlinkWatch(std::function<void()> notify = {});
  ~NetlinkWatch();  // stops the thread
  NetlinkWatch(const NetlinkWatch&) = delete;
  NetlinkWatch& operator=(const NetlinkWatch&) = delete;

  // Subscribes and starts the thread. False (and why) when the system
  // offers no rtnetlink.
  bool start(std::string* error = nullptr);
  std::vector<NetworkChange> take_changes();

 private:
  void run();

  std::function<void()> notify_;
  FileDescriptor socket_;
  FileDescriptor stop_fd_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<NetworkChange> changes_;
};

}  // namespace kalvane::transport
