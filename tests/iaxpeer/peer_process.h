// Spawns a JSON-line process (the IAX2 test peer, the command-line client)
// for GoogleTest tests: reads its events line by line with a timeout and
// writes commands to its stdin. Header-only, POSIX.
//
//   kalvane::test::PeerProcess peer({"python3", IAXPEER_PY, "--port", "0"});
//   std::string ev = peer.WaitFor("\"event\": \"listening\"", 10000);
//   int port = std::stoi(kalvane::test::JsonField(ev, "port"));
#ifndef KALVANE_TESTS_IAXPEER_PEER_PROCESS_H
#define KALVANE_TESTS_IAXPEER_PEER_PROCESS_H

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "wait_scale.h"

extern char **environ;

namespace kalvane {
namespace test {

// The raw text of a top-level field of a flat JSON object line: numbers and
// literals as written, strings without quotes (escapes left as they are).
inline std::string JsonField(const std::string &line, const std::string &key) {
  const std::string needle = "\"" + key + "\":";
  size_t pos = line.find(needle);
  if (pos == std::string::npos) return {};
  pos += needle.size();
  while (pos < line.size() && line[pos] == ' ') ++pos;
  if (pos < line.size() && line[pos] == '"') {
    size_t end = pos + 1;
    while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
    return line.substr(pos + 1, end - pos - 1);
  }
  size_t end = line.find_first_of(",}", pos);
  return line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

class PeerProcess {
 public:
  explicit PeerProcess(const std::vector<std::string> &argv) {
    int in[2], out[2];
    if (pipe(in) != 0) return;
    if (pipe(out) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
    signal(SIGPIPE, SIG_IGN);
  }

  PeerProcess(const PeerProcess &) = delete;
  PeerProcess &operator=(const PeerProcess &) = delete;

  ~PeerProcess() { Close(); }

  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // Sends one command line, e.g. R"({"cmd": "answer"})".
  bool Send(const std::string &line) {
    if (to_child_ < 0) return false;
    std::string text = line + "\n";
    return write(to_child_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  // The next line (in arrival order) for which match() holds, skipping the
  // others, which stay in Lines(). Empty string on timeout or end of output.
  std::string WaitFor(const std::function<bool(const std::string &)> &match, int timeout_ms) {
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledWaitMs(timeout_ms));
    for (;;) {
      while (next_ < lines_.size()) {
        const std::string &line = lines_[next_++];
        if (match(line)) return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0 || !ReadSome(static_cast<int>(left))) return {};
    }
  }

  // Shorthand: the next line that contains text.
  std::string WaitFor(const std::string &text, int timeout_ms) {
    return WaitFor([&](const std::string &l) { return l.find(text) != std::string::npos; },
                   timeout_ms);
  }

  const std::vector<std::string> &Lines() const { return lines_; }

  void Close() {
    if (to_child_ >= 0) {
      Send(R"({"cmd": "quit"})");
      close(to_child_);
      to_child_ = -1;
    }
    if (pid_ > 0) {
      int status = 0;
      for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(100000);
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
      pid_ = -1;
    }
    if (from_child_ >= 0) {
      close(from_child_);
      from_child_ = -1;
    }
  }

 private:
  bool ReadSome(int timeout_ms) {
    if (from_child_ < 0) return false;
    pollfd pfd{from_child_, POLLIN, 0};
    if (poll(&pfd, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    ssize_t n = read(from_child_, buf, sizeof buf);
    if (n <= 0) return false;
    partial_.append(buf, static_cast<size_t>(n));
    size_t nl;
    while ((nl = partial_.find('\n')) != std::string::npos) {
      lines_.push_back(partial_.substr(0, nl));
      partial_.erase(0, nl + 1);
    }
    return true;
  }

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string partial_;
  std::vector<std::string> lines_;
  size_t next_ = 0;
};

}  // namespace test
}  // namespace kalvane

#endif  // KALVANE_TESTS_IAXPEER_PEER_PROCESS_H
