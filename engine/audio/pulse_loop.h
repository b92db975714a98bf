// libpulse's main loop on a thread of our own, locked like
// pa_threaded_mainloop (held while dispatching, released while polling), with
// one addition: a nap. The server sends microphone data in whatever pieces
// its source works in (a few milliseconds each) and each piece would wake the
// thread. After a frame has been handled the loop may sleep until shortly
// before the next one is due, then take all the pieces that came meanwhile
// in one wake-up. Idle, news that concerns nobody (other programs' streams
// starting and ending) is taken in one wake-up every few seconds the same
// way. A nap ends early when another thread wants the loop.
#pragma once

#include <poll.h>
#include <pthread.h>
#include <pulse/mainloop.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kalvane::audio {

class PulseLoop {
 public:
  PulseLoop() = default;
  PulseLoop(const PulseLoop&) = delete;
  PulseLoop& operator=(const PulseLoop&) = delete;
  ~PulseLoop() {
    stop();
    if (loop_) pa_mainloop_free(loop_);
  }

  bool start() {
    loop_ = pa_mainloop_new();
    if (!loop_) return false;
    pa_mainloop_set_poll_func(loop_, &PulseLoop::poll, this);
    thread_ = std::thread([this] { run(); });
    return true;
  }

  // Ends the thread; the loop's events may then be freed without the lock.
  void stop() {
    if (!thread_.joinable()) return;
    lock();                      // ends a nap
    pa_mainloop_quit(loop_, 0);  // wakes the poll
    unlock();
    thread_.join();
  }

  pa_mainloop_api* api() const { return pa_mainloop_get_api(loop_); }
  // From another thread this also ends a nap: what it asks for is done now.
  void lock() {
    if (std::this_thread::get_id() != thread_.get_id()) {
      {
        std::lock_guard<std::mutex> g(nap_lock_);
        nap_cut_ = true;
      }
      nap_wake_.notify_one();
    }
    lock_.lock();
  }
  void unlock() { lock_.unlock(); }

  // Under the lock: the next poll waits until `when` (pa_rtclock_now()
  // time) before it looks at anything. Timers due earlier still run on time.
  void nap_until(pa_usec_t when) { nap_until_ = when; }

 private:
  void run() {
    pthread_setname_np(pthread_self(), "pulse-loop");  // for per-thread figures
    std::lock_guard<std::recursive_mutex> g(lock_);
    while (pa_mainloop_iterate(loop_, 1, nullptr) >= 0) {
    }
  }

  static int poll(pollfd* fds, unsigned long n, int timeout_ms, void* self) {
    auto* l = static_cast<PulseLoop*>(self);
    // A loop with work pending (timeout 0: the library's own deferred
    // writes) does it first; the nap waits for the next real wait.
    pa_usec_t nap = 0;
    if (l->nap_until_ && timeout_ms != 0) {
      const pa_usec_t now = pa_rtclock_now();
      if (l->nap_until_ > now) nap = l->nap_until_ - now;
      if (timeout_ms > 0) nap = std::min<pa_usec_t>(nap, pa_usec_t(timeout_ms) * 1000);
      l->nap_until_ = 0;
    }
    l->lock_.unlock();
    if (nap > 0) {
      const pa_usec_t start = pa_rtclock_now();
      std::unique_lock<std::mutex> g(l->nap_lock_);
      l->nap_wake_.wait_for(g, std::chrono::microseconds(nap), [l] { return l->nap_cut_; });
      g.unlock();
      if (timeout_ms > 0)
        timeout_ms = std::max(0, timeout_ms - static_cast<int>((pa_rtclock_now() - start) / 1000));
    }
    {
      std::lock_guard<std::mutex> g(l->nap_lock_);
      l->nap_cut_ = false;
    }
    const int r = ::poll(fds, n, timeout_ms);
    l->lock_.lock();
    return r;
  }

  pa_mainloop* loop_ = nullptr;
  std::recursive_mutex lock_;
  std::thread thread_;
  pa_usec_t nap_until_ = 0;  // under lock_
  std::mutex nap_lock_;
  std::condition_variable nap_wake_;
  bool nap_cut_ = false;  // under nap_lock_: another thread wants the loop
};

}  // namespace kalvane::audio
