// Hands a link from a second start of Kalvane to the one already running,
// over a Unix socket that only the user can reach: in $XDG_RUNTIME_DIR (a
// folder of the user's alone), else in a private folder under /tmp that is
// checked to be the user's, mode 0700. The socket itself is mode 0600 and
// the running side also checks the peer's user id.
//
// Message: "kalvane-dial 1 <argument>\n", at most kMaxMessageBytes; reply
// "ok\n" or "refused <reason>\n".
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>

namespace handover {

// One socket per settings home (the same scope as the single-instance
// lock), so that separate homes do not meet. "" when no private folder can
// be had.
std::string SocketPath(const std::string& homeDir);

constexpr std::size_t kMaxMessageBytes = 1100;

// The message for `argument`.
std::string Message(const std::string& argument);
// Takes the argument out of a received message; false with `error` for
// anything else (too long, not one line, not UTF-8, control characters).
bool ParseMessage(const std::string& bytes, std::string* argument, std::string* error);

// Sends `argument` to the running instance and waits for its answer (up to
// `timeoutMs`). True when it took it; otherwise `error` says why.
bool Send(const std::string& socketPath, const std::string& argument, std::string* error,
          int timeoutMs = 10000);

// The running side: accepts hand-overs on a thread of its own and serves
// each client on a thread of its own, up to kMaxClients at once (more are
// refused at once), so that clients that send nothing delay nobody. A client
// has kReadTimeoutMs to send its line. `accept` runs on the client's thread
// (several at once); it returns "" to take the argument, else a reason.
class Server {
 public:
  static constexpr int kMaxClients = 8;
  static constexpr int kReadTimeoutMs = 1000;
  using Accept = std::function<std::string(const std::string& argument)>;
  ~Server();
  // False with `error` when the socket cannot be set up.
  bool Start(const std::string& socketPath, Accept accept, std::string* error);
  // Waits for the clients being served (each for at most its read timeout
  // and the time `accept` takes).
  void Stop();

 private:
  struct Client {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void Run();
  void Serve(int connection);
  // Joins the clients that are done; with `all`, every one.
  void Reap(bool all);

  std::string path_;
  Accept accept_;
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::list<Client> clients_;  // touched by the accepting thread only, and by Stop after it
};

}  // namespace handover
