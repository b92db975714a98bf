#include "history/HistoryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/AtomicFile.h"

namespace history {

namespace {

constexpr unsigned kOwnerOnly = 0600;
// Far above 1000 lines of the longest fields; a bigger file is not ours.
constexpr off_t kMaxFileBytes = 8 * 1024 * 1024;

}  // namespace

LoadResult LoadFile(const std::string& path) {
  LoadResult result;
  // Without blocking: a FIFO put in the file's place would otherwise hold
  // start-up until someone writes to it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) {
      result.unusable = true;
      result.problem = std::strerror(errno);
    }
    return result;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    result.unusable = true;
    result.problem = "it is not a regular file";
    return result;
  }
  std::string text;
  if (st.st_size > kMaxFileBytes) {
    result.damaged = true;
    result.problem = "the file is too large";
  } else {
    text.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::read(fd, &text[done], text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    text.resize(done);
    ParseResult parsed = Parse(text);
    result.history = std::move(parsed.history);
    result.damaged = parsed.damaged;
    result.problem = parsed.problem;
  }
  ::close(fd);
  if (result.damaged) {
    // Kept aside before the next save replaces it.
    result.backup = path + ".bak";
    if (std::rename(path.c_str(), result.backup.c_str()) == 0)
      ::chmod(result.backup.c_str(), kOwnerOnly);
    else
      result.backup.clear();
  }
  return result;
}

bool SaveFile(const std::string& path, const History& history, std::string* error) {
  switch (ReplaceFileContent(path, Serialize(history), error)) {
    case ReplaceStatus::kReplaced:
      return true;
    case ReplaceStatus::kReadOnly:
      if (error) *error = "the file is read-only";
      return false;
    case ReplaceStatus::kFailed:
      break;
  }
  return false;
}

}  // namespace history
