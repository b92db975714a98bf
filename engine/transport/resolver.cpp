/*
 * Runs each lookup on a detached thread and hands the outcome back through a block of state that
 * the resolver and its workers own jointly. A request's id goes into the pending set, the worker
 * trades it for an entry in the results, and take_results() empties that list. A worker that no
 * longer finds its id drops its result, which is how cancelling works. One mutex covers the
 * request lists and another the notifier; the code here takes them one after the other, never
 * nested.
 */
#include "transport/resolver.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "transport/srv_lookup.h"

namespace kalvane::transport {

struct Resolver::Shared {
  // Guards closed, pending and results. With the notifier under a lock of its own, a slow notifier
  // does not hold up cancel() or take_results().
  std::mutex mutex;
  bool closed = false;
  // An id in here means that its result is still wanted. It leaves when the result is queued, when
  // the request is cancelled or when the resolver goes.
  std::set<RequestId> pending;
  std::vector<Result> results;
  // Held while the notifier runs, so that the destructor cannot return while
  // a worker is still inside it (its owner may be gone right after).
  std::mutex notify_mutex;
  std::function<void()> notify;
};

Resolver::Resolver(std::function<void()> notify) : shared_(std::make_shared<Shared>()) {
  shared_->notify = std::move(notify);
}

// The notifier is cleared before the requests are closed. A worker that queues its result between
// the two steps finds no notifier to call, and the result is cleared below.
Resolver::~Resolver() {
  {
    std::lock_guard<std::mutex> lock(shared_->notify_mutex);
    shared_->notify = nullptr;
  }
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->closed = true;
  shared_->pending.clear();
  shared_->results.clear();
}

// next_id_ is changed outside the lock, so calls to resolve() must not overlap.
Resolver::RequestId Resolver::resolve(const std::string& host, uint16_t port, bool service) {
  const RequestId id = next_id_++;
  {
    // The id must be pending before the thread exists: a quick worker would otherwise not find it
    // and would drop its own result.
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->pending.insert(id);
  }
  // Detached: a hanging lookup must not hold up the engine or its shutdown.
  // The thread keeps the shared state alive until it is done.
  auto work = [shared = shared_, id, host, port, service] {
    Result result = service ? resolve_service_now(host, port) : resolve_now(host, port);
    result.id = id;
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      // The lookup and the removal of the id are one step under the lock, so either the worker or
      // cancel() gets it, not both.
      if (shared->closed || !shared->pending.erase(id)) return;
      shared->results.push_back(std::move(result));
    }
    std::lock_guard<std::mutex> lock(shared->notify_mutex);
    if (shared->notify) shared->notify();
  };
  try {
    // The thread gets a copy of the closure, so the original can still be called below. In that
    // case resolve() blocks for the lookup, and the notifier runs on the caller's thread before
    // the id is returned.
    std::thread(work).detach();
  } catch (const std::system_error&) {
    // No thread to be had: resolve here rather than lose the request.
    work();
  }
  return id;
}

void Resolver::cancel(RequestId id) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->pending.erase(id);
  // The worker may have finished already, so the queue is searched as well. A result that
  // take_results() has handed out is beyond reach.
  shared_->results.erase(std::remove_if(shared_->results.begin(), shared_->results.end(),
                                        [id](const Result& r) { return r.id == id; }),
                         shared_->results.end());
}

std::vector<Resolver::Result> Resolver::take_results() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  std::vector<Result> out;
  out.swap(shared_->results);
  return out;
}

Resolver::Result Resolver::resolve_now(const std::string& host, uint16_t port) {
  Result result;
  result.host = host;
  if (host.empty()) {
    result.error = "host not found: (empty name)";
    return result;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo would list each address once per type.
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfo* list = nullptr;
  const int status = getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (status != 0) {
    result.error = (status == EAI_NONAME || status == EAI_NODATA || status == EAI_FAIL)
                       ? "host not found: " + host
                       : "host not found: " + host + " (" + gai_strerror(status) + ")";
    return result;
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(list, &freeaddrinfo);
  for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
    auto address = SocketAddress::from_sockaddr(entry->ai_addr, entry->ai_addrlen);
    if (!address) continue;
    address->set_port(port);
    if (std::find(result.addresses.begin(), result.addresses.end(), *address) ==
        result.addresses.end()) {
      result.addresses.push_back(*address);
    }
  }
  // Stable, so that the system's order of preference survives within each family: v6-a, v4-a,
  // v6-b, v4-b becomes v4-a, v4-b, v6-a, v6-b.
  std::stable_partition(result.addresses.begin(), result.addresses.end(),
                        [](const SocketAddress& a) { return a.is_v4(); });
  result.ok = !result.addresses.empty();
  if (!result.ok) result.error = "host not found: " + host;
  return result;
}

Resolver::Result Resolver::resolve_service_now(const std::string& host, uint16_t port) {
  // An address literal has no records to look up.
  in6_addr scratch{};
  if (inet_pton(AF_INET, host.c_str(), &scratch) == 1 ||
      inet_pton(AF_INET6, host.c_str(), &scratch) == 1) {
    return resolve_now(host, port);
  }
  // Nor has a name of one label (a host of the local network, from
  // /etc/hosts), and localhost never goes to DNS.
  const auto ends_with = [&host](const std::string& tail) {
    return host.size() >= tail.size() &&
           host.compare(host.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (host.find('.') == std::string::npos || ends_with(".localhost") || ends_with(".localhost."))
    return resolve_now(host, port);
  const SrvAnswer answer = lookup_iax_srv(host);
  if (answer.declined) {
    Result result;
    result.host = host;
    result.error = "host not found: " + host + " (its DNS says it offers no IAX2 service)";
    return result;
  }
  if (answer.records.empty()) return resolve_now(host, port);
  // The first target that resolves wins and later ones are not tried. Its record's port replaces
  // the requested one, and the host is set back to the name that was asked for.
  for (const SrvRecord& record : answer.records) {
    Result result = resolve_now(record.target, record.port);
    if (!result.ok) continue;
    result.host = host;
    result.via = record.target + ":" + std::to_string(record.port);
    return result;
  }
  Result result;
  result.host = host;
  result.error = "host not found: " + host + " (none of its SRV targets resolves)";
  return result;
}

}  // namespace kalvane::transport
