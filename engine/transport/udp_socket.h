// The engine's one UDP socket: dual-stack where the system allows it,
// non-blocking, with a wake-up so another thread can interrupt poll().
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "transport/address.h"

namespace kalvane::transport {

// Owns a file descriptor; closes it when destroyed or reset.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& o) noexcept : fd_(o.release()) {}
  FileDescriptor& operator=(FileDescriptor&& o) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

class UdpSocket {
 public:
  struct Options {
    uint16_t preferred_port = kDefaultPort;  // 0: any free port
    // When the preferred port is taken, bind to a free port instead of failing.
    bool allow_fallback = true;
    // Bind to this address only (its port is ignored); unset: every
    // address of both families.
    std::optional<SocketAddress> local_address;
  };

  struct PollResult {
    bool readable = false;  // a datagram is waiting
    bool woken = false;     // wake() was called (the wake-up is consumed)
    bool error = false;     // poll itself failed
  };

  UdpSocket();
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Opens and binds the socket. On failure returns false with a message.
  bool open(const Options& options, std::string* error = nullptr);
  void close();
  bool is_open() const { return socket_.valid(); }

  uint16_t local_port() const { return local_port_; }
  // True when the preferred port was taken and another one is in use.
  bool fell_back() const { return fell_back_; }
  // True when one IPv6 socket serves IPv4 peers as well.
  bool dual_stack() const { return dual_stack_; }
  // IPv4 socket only: IPv6 peers cannot be reached.
  bool ipv4_only() const { return family_ == AF_INET; }

  // Sends one datagram without blocking. False (and a message) if the system
  // refused it or the address family cannot be served by this socket.
  bool send_to(const SocketAddress& to, const uint8_t* data, size_t size,
               std::string* error = nullptr);
  // The same from one of the system's addresses (`from`, port ignored)
  // rather than the one the routing table would pick; an empty `from`
  // leaves the choice to it. Fails when that address is gone.
  bool send_from(const SocketAddress& from, const SocketAddress& to, const uint8_t* data,
                 size_t size, std::string* error = nullptr);
  // Receives one waiting datagram into `buffer` without blocking. nullopt when
  // none is waiting. A datagram longer than `capacity` is consumed and
  // reported with `truncated` set.
  std::optional<size_t> receive_from(uint8_t* buffer, size_t capacity, SocketAddress* from,
                                     bool* truncated = nullptr);

  // Waits up to `timeout_ms` (negative: without limit) for a datagram or a
  // wake-up.
  PollResult poll(int timeout_ms);
  // Thread-safe: makes a current or the next poll() return with `woken`.
  void wake();

 private:
  bool bind_port(uint16_t port, const std::optional<SocketAddress>& local, std::string* error);
  bool bind_dual_stack(uint16_t port, std::string* error);
  bool bind_single(const SocketAddress& local, std::string* error);

  FileDescriptor socket_;
  FileDescriptor wake_fd_;  // eventfd, lives as long as the object
  int family_ = AF_UNSPEC;
  int bind_errno_ = 0;  // errno of the last failed bind
  bool dual_stack_ = false;
  bool fell_back_ = false;
  uint16_t local_port_ = 0;
};

}  // namespace kalvane::transport
