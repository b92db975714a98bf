/*
 * Opens one non-blocking UDP socket, by preference an IPv6 one that serves IPv4 too, and sends and
 * receives datagrams on it. open() closes any earlier socket, then bind_port() binds either the
 * given address or all of them, and family_ records the outcome. send_from() relies on family_ to
 * pick the form of the target and of the source address. An eventfd that outlives close() is
 * polled beside the socket, which lets wake() end a wait.
 */
#include "transport/udp_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kalvane::transport {
namespace {

// Reads errno when called, so it has to follow the failed call closely.
std::string system_error(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Returns false so that a caller can report and leave in one statement; error may be null.
bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& o) noexcept {
  if (this != &o) reset(o.release());
  return *this;
}

// Gives the descriptor up without closing it; that becomes the caller's duty.
int FileDescriptor::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

// Must not be given the descriptor already held, which would be closed and then kept.
void FileDescriptor::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// A failed eventfd goes unreported here; open() checks for it.
UdpSocket::UdpSocket() : wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
UdpSocket::~UdpSocket() = default;

bool UdpSocket::open(const Options& options, std::string* error) {
  close();
  if (!wake_fd_.valid()) return fail(error, "no wake-up channel (eventfd failed)");
  std::string first_error;
  bind_errno_ = 0;
  if (bind_port(options.preferred_port, options.local_address, &first_error)) return true;
  // Only a taken port leads to the fallback; a bind refused for another reason, such as missing
  // permission, is reported as it is. If the second attempt fails too, its message replaces the
  // first.
  if (options.preferred_port != 0 && options.allow_fallback && bind_errno_ == EADDRINUSE) {
    std::string second_error;
    if (bind_port(0, options.local_address, &second_error)) {
      fell_back_ = true;
      return true;
    }
    first_error = second_error;
  }
  close();
  return fail(error, first_error);
}

// Without a local address this tries dual-stack first and IPv4 alone second. A taken port ends the
// attempt at once instead, so that open() can retry on a free port with both families.
bool UdpSocket::bind_port(uint16_t port, const std::optional<SocketAddress>& local,
                          std::string* error) {
  socket_.reset();
  dual_stack_ = false;
  family_ = AF_UNSPEC;
  if (local) {
    SocketAddress address = *local;
    address.set_port(port);
    if (!bind_single(address, error)) return false;
  } else if (!bind_dual_stack(port, error)) {
    // No IPv6 on this system: IPv4 only.
    if (bind_errno_ == EADDRINUSE) return false;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(port);
    const auto address =
        SocketAddress::from_sockaddr(reinterpret_cast<const sockaddr*>(&any), sizeof any);
    if (!bind_single(*address, error)) return false;
  }
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  // Port 0 lets the system choose, so the real port has to be read back.
  if (getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    return fail(error, system_error("getsockname"));
  }
  const auto address = SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&bound), length);
  local_port_ = address ? address->port() : port;
  return true;
}

bool UdpSocket::bind_dual_stack(uint16_t port, std::string* error) {
  FileDescriptor fd(socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return fail(error, system_error("socket"));
  // Set explicitly, since the system's default may be IPv6 only. A refusal counts as failure, and
  // bind_port() then turns to IPv4.
  int v6only = 0;
  if (setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only) != 0) {
    return fail(error, system_error("dual-stack socket"));
  }
  sockaddr_in6 any{};
  any.sin6_family = AF_INET6;
  any.sin6_addr = in6addr_any;
  any.sin6_port = htons(port);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    // Set only when bind itself fails. A system without IPv6 fails earlier, at socket(), and
    // leaves this at 0, which lets the IPv4 attempt go ahead.
    bind_errno_ = errno;
    return fail(error, system_error(("bind to port " + std::to_string(port)).c_str()));
  }
  socket_ = std::move(fd);
  family_ = AF_INET6;
  dual_stack_ = true;
  return true;
}

bool UdpSocket::bind_single(const SocketAddress& local, std::string* error) {
  FileDescriptor fd(socket(local.family(), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return fail(error, system_error("socket"));
  if (local.is_v6()) {
    int v6only = 1;
    setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
  }
  if (::bind(fd.get(), local.data(), local.size()) != 0) {
    bind_errno_ = errno;
    return fail(error, system_error(("bind to " + local.to_string()).c_str()));
  }
  // The descriptor moves into the member only once bound; the returns above close it through the
  // local owner.
  socket_ = std::move(fd);
  family_ = local.family();
  return true;
}

void UdpSocket::close() {
  socket_.reset();
  family_ = AF_UNSPEC;
  dual_stack_ = false;
  fell_back_ = false;
  local_port_ = 0;
}

bool UdpSocket::send_to(const SocketAddress& to, const uint8_t* data, size_t size,
                        std::string* error) {
  return send_from(SocketAddress{}, to, data, size, error);
}

bool UdpSocket::send_from(const SocketAddress& from, const SocketAddress& to, const uint8_t* data,
                          size_t size, std::string* error) {
  if (!socket_.valid()) return fail(error, "socket not open");
  SocketAddress target = to;
  // An IPv6 socket addresses IPv4 peers in their mapped form. The reverse has no such form, so an
  // IPv6 target on an IPv4 socket is refused below.
  if (family_ == AF_INET6 && to.is_v4()) {
    target = to.as_v6_mapped();
  } else if (to.empty()) {
    return fail(error, "no destination address");
  } else if (family_ != to.family() && !(family_ == AF_INET6 && to.is_v4())) {
    return fail(error, "cannot reach " + to.to_string() + " from this socket");
  }
  iovec part{const_cast<uint8_t*>(data), size};
  msghdr message{};
  message.msg_name = const_cast<sockaddr*>(target.data());
  message.msg_namelen = target.size();
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  // Sized for the larger of the two source structures: in6_pktinfo has 20 bytes, in_pktinfo 12.
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in6_pktinfo))] = {};
  // One control message naming the source address.
  auto put_source = [&](int level, int type, const auto& info) {
    // The buffer and its length must be set first, because CMSG_FIRSTHDR reads them. The total
    // includes the trailing padding and cmsg_len does not: on a 64-bit system, 12 bytes of data
    // give 32 and 28.
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(sizeof info);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = level;
    header->cmsg_type = type;
    header->cmsg_len = CMSG_LEN(sizeof info);
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
  };
  if (!from.empty() && family_ == AF_INET6) {
    // An IPv6 socket takes an IPv4 source as ::ffff:a.b.c.d as well.
    in6_pktinfo info{};
    info.ipi6_addr = reinterpret_cast<const sockaddr_in6*>(from.as_v6_mapped().data())->sin6_addr;
    put_source(IPPROTO_IPV6, IPV6_PKTINFO, info);
  } else if (from.is_v4()) {
    in_pktinfo info{};
    // ipi_spec_dst is the field that sets the source when sending. The interface index stays 0, so
    // no interface is forced.
    info.ipi_spec_dst = reinterpret_cast<const sockaddr_in*>(from.data())->sin_addr;
    put_source(IPPROTO_IP, IP_PKTINFO, info);
  }
  const ssize_t sent = ::sendmsg(socket_.get(), &message, MSG_NOSIGNAL);
  if (sent < 0) return fail(error, system_error(("send to " + to.to_string()).c_str()));
  return static_cast<size_t>(sent) == size || fail(error, "datagram sent only in part");
}

std::optional<size_t> UdpSocket::receive_from(uint8_t* buffer, size_t capacity, SocketAddress* from,
                                              bool* truncated) {
  if (truncated) *truncated = false;
  if (!socket_.valid()) return std::nullopt;
  // A reported network error (an ICMP "port unreachable" for an earlier
  // send) uses up one read but may stand before real datagrams.
  for (int errors = 0; errors < 8;) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // MSG_TRUNC makes the call return the datagram's full length. With a capacity of 1024, a
    // datagram of 1500 bytes gives 1500, which is how the cut is noticed below.
    const ssize_t got = ::recvfrom(socket_.get(), buffer, capacity, MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&peer), &length);
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
      // The limit keeps a lasting error from trapping the caller here; after eight failed reads
      // the result is the same as when nothing is waiting.
      ++errors;
      continue;
    }
    const auto address = SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&peer), length);
    if (!address) continue;  // not an IP peer: ignore
    if (from) *from = *address;
    if (static_cast<size_t>(got) > capacity) {
      if (truncated) *truncated = true;
      return capacity;
    }
    return static_cast<size_t>(got);
  }
  return std::nullopt;
}

UdpSocket::PollResult UdpSocket::poll(int timeout_ms) {
  PollResult result;
  // A closed socket has descriptor -1, which poll ignores, so the wait then ends only by a wake-up
  // or the timeout.
  pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {wake_fd_.get(), POLLIN, 0}};
  int ready;
  do {
    // After a signal the wait starts over with the full timeout.
    ready = ::poll(fds, 2, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) {
    result.error = true;
    return result;
  }
  // An error counts as readable because receive_from() has to fetch it; left pending, it would
  // make each later poll return at once.
  result.readable = (fds[0].revents & (POLLIN | POLLERR)) != 0;
  if (fds[1].revents & POLLIN) {
    uint64_t count;
    // The first read returns the count and resets it to zero; the next finds nothing and ends the
    // loop. Three calls of wake() before one poll() thus give a single wake-up.
    while (::read(wake_fd_.get(), &count, sizeof count) > 0) {
    }
    result.woken = true;
  }
  return result;
}

void UdpSocket::wake() {
  if (!wake_fd_.valid()) return;
  const uint64_t one = 1;
  // The counter keeps the wake-up until it is read, so one sent before poll() starts is not lost.
  // The write is refused only with the counter nearly full, when a wake-up is pending anyway.
  ssize_t ignored = ::write(wake_fd_.get(), &one, sizeof one);
  (void)ignored;
}

}  // namespace kalvane::transport
