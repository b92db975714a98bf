/*
 * Writes the new content to a uniquely named file beside the target and moves it over the target
 * only once it is complete and on disk. WriteFileAtomically runs the steps in that fixed order,
 * and a step that fails goes through Fail, which turns errno into the caller's message.
 */
#include "app/AtomicWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what + ": " + std::strerror(errno);
  return false;
}

// A single write may take fewer bytes than it was given, so the loop goes on from the first
// unwritten byte; one that a signal interrupted is tried again.
bool WriteAll(int fd, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& content, unsigned mode,
                         std::string* error) {
  // The name extends the target's own path because rename cannot move a file across file systems.
  std::string pattern = path + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp creates the file with mode 0600, so the content is never
  // readable by others even before the fchmod.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return Fail(error, "cannot create a temporary file beside " + path);
  const std::string temp(name.data());
  auto abandon = [&](const std::string& what) {
    // The message comes first: close and unlink may overwrite the errno it reads.
    const bool r = Fail(error, what);
    ::close(fd);
    ::unlink(temp.c_str());
    return r;
  };
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0)
    return abandon("cannot set the mode of " + temp);
  if (!WriteAll(fd, content)) return abandon("cannot write " + temp);
  if (::fsync(fd) != 0) return abandon("cannot flush " + temp);
  if (::close(fd) != 0) {
    ::unlink(temp.c_str());
    return Fail(error, "cannot close " + temp);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const bool r = Fail(error, "cannot rename " + temp + " to " + path);
    ::unlink(temp.c_str());
    return r;
  }
  // The rename itself is durable only once the folder is.
  const int dir = ::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}
