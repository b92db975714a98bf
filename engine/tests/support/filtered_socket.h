// A UdpSocket with an optional FaultFilter in both directions. Without a
// filter every call goes straight to the socket; with one, datagrams may be
// dropped, duplicated, delayed or corrupted on their way in and out, so tests
// can put a real engine through a bad network.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/fault_filter.h"
#include "transport/udp_socket.h"

namespace kalvane::transport {

// Reads a fault description "seed=7,drop=0.1,dup=0.05,delay=0.1,delay_ms=80,
// corrupt=0.01" (any subset, any order). nullopt and a message when it names
// something unknown or a rate outside 0..1.
std::optional<std::unique_ptr<FaultFilter>> parse_fault_spec(std::string_view spec,
                                                             std::string* error = nullptr);

class FilteredSocket {
 public:
  using Clock = std::function<int64_t()>;  // monotonic milliseconds

  FilteredSocket();
  // `clock` drives the filter's delays; the steady clock when not given.
  explicit FilteredSocket(Clock clock);
  ~FilteredSocket();

  UdpSocket& socket() { return socket_; }
  bool open(const UdpSocket::Options& options, std::string* error = nullptr) {
    return socket_.open(options, error);
  }
  void close() { socket_.close(); }
  bool is_open() const { return socket_.is_open(); }
  uint16_t local_port() const { return socket_.local_port(); }
  bool fell_back() const { return socket_.fell_back(); }

  // Installs (or, with null, removes) the filter. Held datagrams of a removed
  // filter are dropped.
  void set_filter(std::unique_ptr<FaultFilter> filter);
  const FaultFilter* filter() const { return filter_.get(); }

  bool send_to(const SocketAddress& to, const uint8_t* data, size_t size,
               std::string* error = nullptr);
  std::optional<size_t> receive_from(uint8_t* buffer, size_t capacity, SocketAddress* from,
                                     bool* truncated = nullptr);
  // As UdpSocket::poll; also returns early when a delayed datagram is due.
  UdpSocket::PollResult poll(int timeout_ms);
  void wake() { socket_.wake(); }

 private:
  void release_due();
  // Moves waiting datagrams from the socket through the filter.
  void pull_from_socket();

  Clock clock_;
  UdpSocket socket_;
  std::unique_ptr<FaultFilter> filter_;
  std::deque<Datagram> incoming_;  // filtered, ready to be received
};

}  // namespace kalvane::transport
