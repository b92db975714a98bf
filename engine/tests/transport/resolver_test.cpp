/*
 * Tests name lookup that finishes in the background and announces itself through a notifier. A
 * request returns an id, the notifier signals that something is ready, and take_results hands the
 * results over; Collector joins these steps into one bounded wait. The tests match results to
 * requests by id and check cancelling, the order of addresses and the destructor's duty to wait
 * for a running notifier.
 */
#include "transport/resolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace kalvane::transport {
namespace {

// Collects results as the notifier announces them; waits with a bound so a
// broken resolver fails the test instead of hanging it.
class Collector {
 public:
  Collector() : resolver_([this] { notified(); }) {}

  Resolver& resolver() { return resolver_; }

  // Returns what has been collected so far once there are at least count results, or fewer when
  // the deadline passes. Results stay in results_, so a second call also returns those of the
  // first, and its count must include them.
  std::vector<Resolver::Result> wait_for(size_t count, std::chrono::seconds bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      // The mutex is released while results are fetched so that notified() can run meanwhile.
      // results_ needs no lock, as the waiting thread alone uses it.
      lock.unlock();
      for (auto& r : resolver_.take_results()) results_.push_back(std::move(r));
      lock.lock();
      if (results_.size() >= count) break;
      // Comparing counters catches a notification that came between fetching and waiting: with
      // notified_ at 1 and taken_ at 0 the condition already holds and the wait returns at once.
      if (ready_.wait_until(lock, deadline, [this] { return notified_ > taken_; }) == false) {
        break;
      }
      // Several notifications may be folded into one here, because the loop fetches again after
      // this and picks up whatever they announced.
      taken_ = notified_;
    }
    return results_;
  }

 private:
  void notified() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++notified_;
    ready_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  int notified_ = 0, taken_ = 0;
  std::vector<Resolver::Result> results_;
  Resolver resolver_;  // last: destroyed first, while the members above live
};

bool has_loopback(const Resolver::Result& r, uint16_t port) {
  return std::any_of(r.addresses.begin(), r.addresses.end(),
                     [&](const SocketAddress& a) { return a.is_loopback() && a.port() == port; });
}

TEST(Resolver, LocalhostResolvesToLoopbackWithThePort) {
  Collector c;
  const auto id = c.resolver().resolve("localhost", 4570);
  const auto results = c.wait_for(1, std::chrono::seconds(30));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].id, id);
  EXPECT_EQ(results[0].host, "localhost");
  ASSERT_TRUE(results[0].ok) << results[0].error;
  EXPECT_TRUE(has_loopback(results[0], 4570));
  // IPv4 addresses come first.
  const auto first_v6 = std::find_if(results[0].addresses.begin(), results[0].addresses.end(),
                                     [](const SocketAddress& a) { return a.is_v6(); });
  // On a machine without IPv6 first_v6 is the end, and all_of over an empty range is true, so the
  // check still passes.
  EXPECT_TRUE(std::all_of(first_v6, results[0].addresses.end(),
                          [](const SocketAddress& a) { return a.is_v6(); }));
}

TEST(Resolver, UnknownNameFailsCleanlyWithTheHostInTheMessage) {
  Collector c;
  // The .invalid top-level domain is reserved and does not resolve. The bound below is longer than
  // elsewhere since a failing DNS query may run into its own timeouts first.
  c.resolver().resolve("no-such-host.invalid", 4569);
  const auto results = c.wait_for(1, std::chrono::seconds(60));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].ok);
  EXPECT_TRUE(results[0].addresses.empty());
  // rfind with position 0 tests for a prefix, leaving room for further detail after the host name.
  EXPECT_EQ(results[0].error.rfind("host not found: no-such-host.invalid", 0), 0u)
      << results[0].error;
}

TEST(Resolver, LiteralsAndSeveralRequestsComeBackWithTheirIds) {
  Collector c;
  const auto v4 = c.resolver().resolve("127.0.0.1", 1);
  const auto v6 = c.resolver().resolve("::1", 2);
  const auto empty = c.resolver().resolve("", 3);
  EXPECT_NE(v4, v6);
  const auto results = c.wait_for(3, std::chrono::seconds(30));
  ASSERT_EQ(results.size(), 3u);
  // The results are matched by id, so the test does not depend on the order in which they finish.
  for (const auto& r : results) {
    if (r.id == v4) {
      ASSERT_TRUE(r.ok);
      EXPECT_EQ(r.addresses.front(), SocketAddress::loopback_v4(1));
    } else if (r.id == v6) {
      ASSERT_TRUE(r.ok);
      EXPECT_EQ(r.addresses.front(), SocketAddress::loopback_v6(2));
    } else {
      EXPECT_EQ(r.id, empty);
      EXPECT_FALSE(r.ok);
      EXPECT_FALSE(r.error.empty());
    }
  }
}

TEST(Resolver, CancelledRequestIsNotDelivered) {
  Collector c;
  const auto cancelled = c.resolver().resolve("localhost", 1);
  c.resolver().cancel(cancelled);
  // The second request gives the wait something to end on, since a cancelled one brings no result
  // to wait for.
  const auto kept = c.resolver().resolve("127.0.0.1", 2);
  const auto results = c.wait_for(1, std::chrono::seconds(30));
  ASSERT_FALSE(results.empty());
  for (const auto& r : results) EXPECT_NE(r.id, cancelled);
  EXPECT_EQ(results.back().id, kept);
}

// The owner destroys the resolver and then what the notifier uses (the
// engine's socket): a notifier still running must hold the destructor up.
TEST(Resolver, DestructorWaitsForARunningNotifier) {
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false, release = false, finished = false;
  bool destroyed = false, destroyed_while_inside = false;
  // This notifier stays inside until the test sets release. Waiting on the condition variable
  // gives up the mutex, so the other threads can still change the flags.
  auto resolver = std::make_unique<Resolver>([&] {
    std::unique_lock<std::mutex> lock(mutex);
    inside = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    destroyed_while_inside = destroyed;
    finished = true;
    changed.notify_all();
  });
  resolver->resolve("127.0.0.1", 1);
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return inside; }));
  }
  // The reset needs a thread of its own: it must block while the notifier is inside, and the test
  // thread is the one that lets the notifier go. destroyed is set after the destructor returns, so
  // a notifier that sees it true was outlived by nothing it could rely on.
  std::thread destroyer([&] {
    resolver.reset();
    std::lock_guard<std::mutex> lock(mutex);
    destroyed = true;
  });
  // Give a faulty destructor the chance to return early, then let go.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    std::unique_lock<std::mutex> lock(mutex);
    release = true;
    changed.notify_all();
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return finished; }));
  }
  destroyer.join();
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(destroyed_while_inside);
}

TEST(Resolver, BlockingLookupForCallersOnTheirOwnThread) {
  // The static call needs neither a Resolver object nor a notifier, and a literal address gives
  // exactly one result.
  const auto r = Resolver::resolve_now("127.0.0.1", 4569);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.addresses, std::vector<SocketAddress>{SocketAddress::loopback_v4(4569)});
}

}  // namespace
}  // namespace kalvane::transport
