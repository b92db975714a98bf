/*
 * Passes a dial argument from one process to another of the same user over a Unix socket, and
 * brings back whether it was accepted. Both sides get the socket's place from SocketPath(); Send()
 * writes one line and waits for "ok" or "refused" with a reason. On the other side Run() accepts
 * connections on a thread of its own and gives each admitted one a thread for Serve(), which
 * checks the peer, parses the line and asks accept_.
 */
#include "link/HandOver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/Utf8.h"

namespace handover {

namespace {

const char kPrefix[] = "kalvane-dial 1 ";

// lstat() does not follow links, so a symbolic link fails the folder test. Mode 0700 passes, while
// 0750 fails because 077 picks out the group's and others' bits.
bool PrivateFolder(const std::string& dir) {
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

std::string Hex64(uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

uint64_t Fnv1a(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  // A path exactly as long as sun_path is refused too, since a zero byte must remain after it as
  // terminator.
  if (path.empty() || path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size());
  return true;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE, which by default
    // ends the process.
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads up to and including the first '\n', at most `limit` bytes, waiting
// no longer than `timeoutMs` in all. False on timeout, error or overflow.
bool ReadLine(int fd, size_t limit, int timeoutMs, std::string* line) {
  line->clear();
  // Fixed once for the whole line, so a peer sending a byte at a time cannot stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[256];
  while (line->empty() || line->back() != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    line->append(buffer, static_cast<size_t>(n));
    if (line->size() > limit) return false;
  }
  return true;
}

bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

}  // namespace

std::string SocketPath(const std::string& homeDir) {
  std::string folder;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && PrivateFolder(runtime)) {
    folder = runtime;
  } else {
    folder = "/tmp/kalvane-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    if (!PrivateFolder(folder)) return std::string();  // someone else's, or a link
  }
  // The hash turns the home folder into a short name of fixed length; both sides must pass the
  // same homeDir text to meet.
  const std::string path = folder + "/kalvane-" + Hex64(Fnv1a(homeDir)) + ".sock";
  sockaddr_un addr;
  return FillAddress(path, &addr) ? path : std::string();
}

std::string Message(const std::string& argument) { return kPrefix + argument + "\n"; }

bool ParseMessage(const std::string& bytes, std::string* argument, std::string* error) {
  // sizeof counts the closing NUL, hence the - 1, which leaves 15. For the argument 100 the
  // message has 19 bytes, and the substr() below takes 19 - 15 - 1 = 3 of them.
  const size_t prefix = sizeof kPrefix - 1;
  if (bytes.size() > kMaxMessageBytes) return Fail(error, "too long");
  if (bytes.size() < prefix + 2 || bytes.back() != '\n') return Fail(error, "not one line");
  if (bytes.compare(0, prefix, kPrefix) != 0) return Fail(error, "not a dial request");
  std::string text = bytes.substr(prefix, bytes.size() - prefix - 1);
  // unsigned char matters: where char is signed, UTF-8 bytes from 0x80 up would be negative and
  // count as below 0x20.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return Fail(error, "control characters");
  if (!utf8::IsValid(text)) return Fail(error, "not UTF-8");
  *argument = std::move(text);
  return true;
}

bool Send(const std::string& socketPath, const std::string& argument, std::string* error,
          int timeoutMs) {
  sockaddr_un addr;
  if (!FillAddress(socketPath, &addr)) return Fail(error, "no socket to reach it");
  const std::string message = Message(argument);
  if (message.size() > kMaxMessageBytes) return Fail(error, "the argument is too long");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(error, std::strerror(errno));
  bool ok = false;
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    Fail(error, std::string("it cannot be reached (") + std::strerror(errno) + ")");
  } else if (!WriteAll(fd, message)) {
    Fail(error, "it did not take the request");
  } else if (!ReadLine(fd, 512, timeoutMs, &reply)) {
    Fail(error, "it did not answer");
  } else if (reply == "ok\n") {
    ok = true;
  } else {
    // "refused " is 8 characters, and what follows is the reason; a reply of another form is
    // passed on as it is, up to its first newline.
    const std::string why = reply.compare(0, 8, "refused ") == 0 ? reply.substr(8) : reply;
    Fail(error, why.substr(0, why.find('\n')));
  }
  ::close(fd);
  return ok;
}

Server::~Server() { Stop(); }

bool Server::Start(const std::string& socketPath, Accept accept, std::string* error) {
  Stop();
  sockaddr_un addr;
  if (!FillAddress(socketPath, &addr)) return Fail(error, "no private folder for the socket");
  listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_ < 0) return Fail(error, std::strerror(errno));
  // Called while holding the single-instance lock: a socket left there is
  // a crashed instance's.
  ::unlink(socketPath.c_str());
  if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(listen_, 4) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    // Taken before Stop(), whose own system calls may change errno.
    const std::string why = std::strerror(errno);
    Stop();
    return Fail(error, why);
  }
  path_ = socketPath;
  accept_ = std::move(accept);
  thread_ = std::thread(&Server::Run, this);
  return true;
}

// The order matters: joining the accepting thread first means no client is added while Reap(true)
// joins the rest, and the descriptors are closed only after that. It must not be called from
// accept_, whose thread would then wait for itself.
void Server::Stop() {
  if (thread_.joinable()) {
    const char stop = 1;
    if (::write(wake_[1], &stop, 1) < 0) {
      // The thread also ends when the pipe closes; nothing else to do.
    }
    thread_.join();
  }
  Reap(true);
  for (int* fd : {&listen_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

void Server::Run() {
  for (;;) {
    pollfd fds[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int r = ::poll(fds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int connection = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // Done before the count below, so finished clients do not take up places.
    Reap(false);
    if (clients_.size() >= static_cast<size_t>(kMaxClients)) {
      WriteAll(connection, "refused busy with other requests\n");
      ::close(connection);
      continue;
    }
    clients_.emplace_back();
    Client& client = clients_.back();
    // The thread keeps a reference to its own element, so clients_ must not move its elements when
    // others are added or erased.
    client.thread = std::thread([this, connection, &client] {
      Serve(connection);
      ::close(connection);
      client.done = true;
    });
  }
}

// Without `all`, only threads that have marked themselves done are joined, so the accepting thread
// is not held up by a slow client.
void Server::Reap(bool all) {
  for (auto it = clients_.begin(); it != clients_.end();) {
    if (all || it->done) {
      if (it->thread.joinable()) it->thread.join();
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
}

void Server::Serve(int connection) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
      peer.uid != ::getuid())
    return;  // not the user: no answer at all
  std::string bytes, argument, error;
  if (!ReadLine(connection, kMaxMessageBytes, kReadTimeoutMs, &bytes)) {
    WriteAll(connection, "refused the request was cut short or too long\n");
    return;
  }
  if (!ParseMessage(bytes, &argument, &error)) {
    WriteAll(connection, "refused " + error + "\n");
    return;
  }
  // Runs on the connection's thread, so calls can overlap; an empty result means accepted. Send()
  // takes a reply of at most 512 bytes, which leaves 512 - 8 - 1 = 503 for the reason; with a
  // longer one it reports that no answer came.
  const std::string why = accept_(argument);
  WriteAll(connection, why.empty() ? std::string("ok\n") : "refused " + why + "\n");
}

}  // namespace handover
