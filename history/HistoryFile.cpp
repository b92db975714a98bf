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

std::string RecordingsPath(const std::string& path) {
  const size_t dot = path.rfind(".history");
  const std::string stem =
      dot != std::string::npos && dot + 8 == path.size() ? path.substr(0, dot) : path;
  return stem + ".recordings";
}

namespace {

enum class Read { kMissing, kUnusable, kTooLarge, kRead };

// Reads a small regular file whole; `problem` says why it could not.
Read ReadSmallFile(const std::string& path, std::string* text, std::string* problem) {
  // Without blocking: a FIFO put in the file's place would otherwise hold
  // start-up until someone writes to it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Read::kMissing;
    *problem = std::strerror(errno);
    return Read::kUnusable;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *problem = "it is not a regular file";
    return Read::kUnusable;
  }
  if (st.st_size > kMaxFileBytes) {
    ::close(fd);
    *problem = "the file is too large";
    return Read::kTooLarge;
  }
  text->resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < text->size()) {
    const ssize_t n = ::read(fd, &(*text)[done], text->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  text->resize(done);
  ::close(fd);
  return Read::kRead;
}

}  // namespace

LoadResult LoadFile(const std::string& path) {
  LoadResult result;
  std::string text;
  switch (ReadSmallFile(path, &text, &result.problem)) {
    case Read::kMissing:
      return result;
    case Read::kUnusable:
      result.unusable = true;
      return result;
    case Read::kTooLarge:
      result.damaged = true;
      break;
    case Read::kRead: {
      ParseResult parsed = Parse(text);
      result.history = std::move(parsed.history);
      result.damaged = parsed.damaged;
      result.problem = parsed.problem;
      std::string links, ignored;
      if (ReadSmallFile(RecordingsPath(path), &links, &ignored) == Read::kRead)
        ApplyRecordings(links, &result.history);
      break;
    }
  }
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
  // The links first: a history saved without them would drop none, but
  // links saved without the history may name a call not yet in it.
  const std::string links = SerializeRecordings(history);
  const std::string linksPath = RecordingsPath(path);
  bool hasLinks = false;
  for (const Call& c : history.calls()) hasLinks = hasLinks || !c.recording.empty();
  if (hasLinks || ::access(linksPath.c_str(), F_OK) == 0) {
    std::string linkError;
    if (ReplaceFileContent(linksPath, links, &linkError) == ReplaceStatus::kFailed) {
      if (error) *error = linkError;
      return false;
    }
  }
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
