#include "api/resume_watch.h"

#include <dbus/dbus.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace kalvane::api {
namespace {

constexpr const char* kSleepMatch =
    "type='signal',sender='org.freedesktop.login1',path='/org/freedesktop/login1',"
    "interface='org.freedesktop.login1.Manager',member='PrepareForSleep'";

int64_t clock_ms(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

struct ConnectionCloser {
  void operator()(DBusConnection* c) const {
    dbus_connection_close(c);
    dbus_connection_unref(c);
  }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;

// A private connection to the system bus listening for PrepareForSleep;
// null when there is no bus (containers, minimal systems).
Connection connect_system_bus() {
  DBusError error;
  dbus_error_init(&error);
  Connection bus(dbus_bus_get_private(DBUS_BUS_SYSTEM, &error));
  if (!bus) {
    dbus_error_free(&error);
    return nullptr;
  }
  // The bus going away must not end the program, as libdbus would.
  dbus_connection_set_exit_on_disconnect(bus.get(), FALSE);
  dbus_bus_add_match(bus.get(), kSleepMatch, &error);
  if (dbus_error_is_set(&error)) {
    dbus_error_free(&error);
    return nullptr;
  }
  return bus;
}

// True when a waiting message says the system has just woken up.
bool read_resume(DBusConnection* bus) {
  bool resumed = false;
  dbus_connection_read_write(bus, 0);
  while (DBusMessage* message = dbus_connection_pop_message(bus)) {
    if (dbus_message_is_signal(message, "org.freedesktop.login1.Manager", "PrepareForSleep")) {
      dbus_bool_t going_to_sleep = TRUE;
      if (dbus_message_get_args(message, nullptr, DBUS_TYPE_BOOLEAN, &going_to_sleep,
                                DBUS_TYPE_INVALID) &&
          !going_to_sleep) {
        resumed = true;
      }
    }
    dbus_message_unref(message);
  }
  return resumed;
}

}  // namespace

bool ClockJumpDetector::sample(int64_t monotonic, int64_t boottime, int64_t realtime) {
  const int64_t boot = boottime - monotonic;
  const int64_t wall = realtime - monotonic;
  const bool jumped = started_ && (std::llabs(boot - boot_offset_) > kJumpMs ||
                                   std::llabs(wall - wall_offset_) > kJumpMs);
  started_ = true;
  boot_offset_ = boot;
  wall_offset_ = wall;
  return jumped;
}

ResumeWatch::ResumeWatch(std::function<void()> notify)
    : notify_(std::move(notify)), stop_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ResumeWatch::~ResumeWatch() {
  if (!thread_.joinable()) return;
  const uint64_t one = 1;
  if (write(stop_fd_.get(), &one, sizeof one) < 0) {
    // Cannot happen with a valid eventfd; the join below would then hang,
    // so the thread is left to end with the process.
    thread_.detach();
    return;
  }
  thread_.join();
}

void ResumeWatch::start() {
  if (!stop_fd_.valid() || thread_.joinable()) return;
  dbus_threads_init_default();
  thread_ = std::thread([this] { run(); });
}

void ResumeWatch::resume() {
  resumed_.store(true);
  if (notify_) notify_();
}

void ResumeWatch::run() {
  pthread_setname_np(pthread_self(), "resume-watch");  // for per-thread figures
  Connection bus = connect_system_bus();
  ClockJumpDetector clocks;
  clocks.sample(clock_ms(CLOCK_MONOTONIC), clock_ms(CLOCK_BOOTTIME), clock_ms(CLOCK_REALTIME));
  for (;;) {
    int bus_fd = -1;
    if (bus && !(dbus_connection_get_is_connected(bus.get()) &&
                 dbus_connection_get_unix_fd(bus.get(), &bus_fd))) {
      bus.reset();  // the bus went away: the clocks tell from now on
      bus_fd = -1;
    }
    pollfd fds[2] = {{stop_fd_.get(), POLLIN, 0}, {bus_fd, POLLIN, 0}};
    // With the bus, logind says when; without it, a look at the clocks
    // every few seconds does.
    const int ready = ::poll(fds, bus ? 2 : 1, bus ? -1 : kClockCheckMs);
    if (ready < 0 && errno != EINTR) return;
    if (fds[0].revents) return;
    if (bus) {
      if (fds[1].revents && read_resume(bus.get())) resume();
    } else if (clocks.sample(clock_ms(CLOCK_MONOTONIC), clock_ms(CLOCK_BOOTTIME),
                             clock_ms(CLOCK_REALTIME))) {
      resume();
    }
  }
}

}  // namespace kalvane::api
