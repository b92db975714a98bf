#include "app/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own bound on link chains

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Why(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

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

bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> target(PATH_MAX);
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size() - 1);
    if (n < 0) return current;
    std::string next(target.data(), static_cast<size_t>(n));
    current = next.front() == '/' ? next : FolderOf(current) + "/" + next;
  }
  return current;
}

ReplaceStatus ReplaceFileContent(const std::string& path, const std::string& content,
                                 std::string* error) {
  const std::string target = FollowLinks(path);
  const std::string folder = FolderOf(target);
  mode_t mode = 0600;
  struct stat old;
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed) {
    if (!(old.st_mode & S_IWUSR)) return ReplaceStatus::kReadOnly;
    mode = old.st_mode & 0700;
  }

  const size_t slash = target.rfind('/');
  std::string temp =
      folder + "/." + target.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
  const int fd = ::mkostemp(&temp[0], O_CLOEXEC);  // created owner-only
  if (fd < 0) {
    if (error) *error = Why("cannot create a file in", folder);
    return ReplaceStatus::kFailed;
  }
  bool ok = ::fchmod(fd, mode) == 0;
  if (ok && existed && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
    // Keep the owner of a file an administrator edits for its user; failing
    // that is harmless (the mode stays owner-only).
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) errno = 0;
  }
  ok = ok && WriteAll(fd, content) && ::fsync(fd) == 0;
  if (!ok && error) *error = Why("cannot write", temp);
  if (::close(fd) != 0 && ok) {
    ok = false;
    if (error) *error = Why("cannot write", temp);
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    if (error) *error = Why("cannot replace", target);
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return ReplaceStatus::kFailed;
  }
  // The rename is only durable once the folder is on disk too.
  SyncFolder(folder);
  return ReplaceStatus::kReplaced;
}
