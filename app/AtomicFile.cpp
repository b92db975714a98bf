/*
 * Replaces a file's content in one step: the new content goes to a temporary beside the target, is
 * flushed to disk and is then renamed over it, so a reader opening the path finds the old content
 * or the new, not a mixture. A failure before the rename leaves the target untouched. Temporaries
 * carry their writer's pid in the name, and RemoveStaleTemporaries uses it to delete those whose
 * writer is gone.
 */
#include "app/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr int kMaxLinks = 40;     // as the kernel's own bound on link chains
constexpr int kRandomLength = 6;  // mkostemp's XXXXXX
// A save takes milliseconds; a temporary this old belongs to no save in
// progress, even one of a writer whose pid this process cannot see.
constexpr time_t kStaleSeconds = 60;

// Gives "." for "a.conf", "/" for "/a.conf" and "/etc" for "/etc/a.conf".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Reads errno, so it must be called before another system call can change it.
std::string Why(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

bool WriteAll(int fd, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    // A write may take only part of the data; the loop goes on from the first byte not yet
    // written.
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".<name>.<pid>." : the temporaries of the file's writers start so.
std::string TemporaryPrefix(const std::string& base) { return "." + base + "."; }

// The writer's pid when `name` is "<prefix><pid>.XXXXXX", else -1.
pid_t WriterOf(const std::string& name, const std::string& prefix) {
  // With the prefix ".a.conf." the name ".a.conf.1234.AbC9xZ" leaves "1234.AbC9xZ": the dot is at
  // 4, six characters follow it, and the result is 1234.
  if (name.compare(0, prefix.size(), prefix) != 0) return -1;
  const std::string rest = name.substr(prefix.size());
  const size_t dot = rest.find('.');
  // At most nine digits are accepted, so the number fits a 32-bit pid.
  if (dot == 0 || dot == std::string::npos || dot > 9) return -1;
  if (rest.size() - dot - 1 != static_cast<size_t>(kRandomLength)) return -1;
  for (size_t i = 0; i < rest.size(); ++i) {
    const auto c = static_cast<unsigned char>(rest[i]);
    if (i < dot ? !std::isdigit(c) : i > dot && !std::isalnum(c)) return -1;
  }
  return static_cast<pid_t>(std::stol(rest.substr(0, dot)));
}

// Signal 0 only tests for the process. A refusal for lack of permission still proves that it
// exists; only ESRCH means it is gone.
bool Running(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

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
    // A path that does not exist is returned as it is, so a new file can be created there.
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> target(PATH_MAX);
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size() - 1);
    if (n < 0) return current;
    // readlink adds no terminating zero, so the length comes from its result.
    std::string next(target.data(), static_cast<size_t>(n));
    // A relative target counts from the link's own folder: "/home/u/a" pointing to "conf/a" gives
    // "/home/u/conf/a".
    current = next.front() == '/' ? next : FolderOf(current) + "/" + next;
  }
  return current;
}

ReplaceStatus ReplaceFileContent(const std::string& path, const std::string& content,
                                 std::string* error) {
  // Renaming over a link would replace the link itself, so the file it leads to is the one
  // replaced.
  const std::string target = FollowLinks(path);
  // The temporary goes into the target's folder because rename cannot cross file systems.
  const std::string folder = FolderOf(target);
  mode_t mode = 0600;
  struct stat old;
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed) {
    // The rename needs write permission only on the folder and would replace a read-only file too,
    // so its mode is checked here. The error text is not set in this case.
    if (!(old.st_mode & S_IWUSR)) return ReplaceStatus::kReadOnly;
    // Group and other permissions are dropped: 0644 becomes 0600.
    mode = old.st_mode & 0700;
  }

  // The pid in the name tells a later start whether the writer still runs.
  std::string temp = folder + "/" + TemporaryPrefix(BaseName(target)) + std::to_string(::getpid()) +
                     "." + std::string(kRandomLength, 'X');
  // mkostemp writes the chosen letters into temp, which from here on holds the real name.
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
  // The content must be on disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  ok = ok && WriteAll(fd, content) && ::fsync(fd) == 0;
  if (!ok && error) *error = Why("cannot write", temp);
  // A write error can surface only at close. An earlier failure keeps its own message.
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
  // Reported as replaced even if the folder could not be synced, since the new content is already
  // in place.
  return ReplaceStatus::kReplaced;
}

int RemoveStaleTemporaries(const std::string& path) {
  const std::string target = FollowLinks(path);
  const std::string folder = FolderOf(target);
  const std::string prefix = TemporaryPrefix(BaseName(target));
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  std::vector<std::string> stale;
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    const pid_t writer = WriterOf(name, prefix);
    // Skips names of another form, for which WriterOf gives -1, and this process's own
    // temporaries.
    if (writer <= 0 || writer == ::getpid()) continue;
    struct stat st;
    const std::string file = folder + "/" + name;
    // lstat does not follow links, so a link with a matching name is not a regular file here and
    // stays.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    // Both conditions must hold: a file 10 seconds old stays even if its writer is gone, and one
    // an hour old stays while a process with that pid runs.
    if (now - st.st_mtime < kStaleSeconds || Running(writer)) continue;
    // Deletion waits until the folder has been read through, so that the listing does not change
    // under readdir.
    stale.push_back(file);
  }
  ::closedir(dir);
  int removed = 0;
  // Counts only the files actually removed.
  for (const std::string& file : stale) removed += ::unlink(file.c_str()) == 0 ? 1 : 0;
  return removed;
}
