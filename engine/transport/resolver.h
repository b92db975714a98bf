// Name resolution off the caller's thread. Each request runs getaddrinfo on
// a thread of its own; results are collected by polling, and an optional
// notifier (e.g. UdpSocket::wake) tells the owner that one is ready. The
// resolver never waits for a lookup, not even when destroyed while one hangs
// (late results are then discarded); its destructor only waits for a
// notifier that is running at that moment, so the notifier may use what the
// owner destroys next.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transport/address.h"

namespace kalvane::transport {

class Resolver {
 public:
  using RequestId = uint64_t;

  struct Result {
    RequestId id = 0;
    std::string host;
    bool ok = false;
    std::vector<SocketAddress> addresses;  // IPv4 first, each with the requested port
    std::string error;                     // "host not found: <host>" and the like
    std::string via;                       // the SRV target used, "target:port"; empty: none
  };

  // `notify` is called on a resolver thread after each result is queued; it
  // must be quick and must not destroy the resolver.
  explicit Resolver(std::function<void()> notify = {});
  ~Resolver();
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  // Starts resolving `host` (a name or an address literal) for `port`.
  // With `service`, an _iax._udp SRV record of a name, when there is one,
  // gives the server and its port instead.
  RequestId resolve(const std::string& host, uint16_t port, bool service = false);
  // Forgets a request; its result will not be delivered.
  void cancel(RequestId id);
  // The results that arrived since the last call, in order of arrival.
  std::vector<Result> take_results();

  // Blocking lookup, used by the worker threads and by callers that already
  // run on a thread of their own.
  static Result resolve_now(const std::string& host, uint16_t port);
  // The same, SRV first (see resolve()).
  static Result resolve_service_now(const std::string& host, uint16_t port);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  RequestId next_id_ = 1;
};

}  // namespace kalvane::transport
