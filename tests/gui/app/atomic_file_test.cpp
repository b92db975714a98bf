// Temporaries that a save killed half-way left beside the settings or the
// history file: on real files in a fresh folder, with real processes as the
// writers that are gone or still running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/AtomicFile.h"

namespace fs = std::filesystem;

namespace {

// Checks that RemoveStaleTemporaries deletes just those leftovers of an interrupted save that
// belong to the given file, name an ended process and are old enough. Folder supplies a scratch
// directory, EndedPid and LiveWriter supply the process numbers that go into the names, and Write
// sets content and age. The first test sets a table of names against what is left on disk; the
// second reaches the settings file through a symbolic link and then makes a real save with
// ReplaceFileContent.
struct Folder {
  fs::path path;
  Folder() {
    std::string name = (fs::temp_directory_path() / "kalvane-atomic-XXXXXX").string();
    path = ::mkdtemp(&name[0]);
  }
  ~Folder() { fs::remove_all(path); }
};

// The pid of a process that has ended.
pid_t EndedPid() {
  const pid_t pid = ::fork();
  // _exit ends the child without running the exit handlers or flushing the output buffers it
  // copied from the test process. The parent then reaps it, because an unreaped child would still
  // count as an existing process.
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// Another instance, still running (as if in the middle of its own save).
struct LiveWriter {
  // Both processes come out of fork inside this initializer and enter the constructor body. The
  // child has pid 0 and stays in pause there, so it does not go on to run the test itself.
  pid_t pid = ::fork();
  LiveWriter() {
    if (pid == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  ~LiveWriter() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

void Write(const fs::path& file, const std::string& content, int ageSeconds) {
  // The temporary stream closes at the end of this statement, so no late write can reset the time
  // stamp set below.
  std::ofstream(file) << content;
  const timespec when[2] = {{::time(nullptr) - ageSeconds, 0}, {::time(nullptr) - ageSeconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), when, AT_SYMLINK_NOFOLLOW), 0) << file;
}

std::string Read(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(StaleTemporaries, OnlyOursWhoseWriterIsGoneAndThatAreOldGo) {
  Folder folder;
  const fs::path settings = folder.path / ".Kalvane";
  const fs::path history = folder.path / ".Kalvane.history";
  Write(settings, "[Prefs]\n", 0);
  Write(history, "calls\n", 0);
  const std::string gone = std::to_string(EndedPid());
  LiveWriter live;
  const std::string running = std::to_string(live.pid);
  const fs::path elsewhere = folder.path / "elsewhere";
  Write(elsewhere, "not ours", 0);

  enum Kind { kFile, kLink, kFolder };
  struct Case {
    std::string name;
    int age;
    Kind kind;
    bool removed;
  };
  // A matching name is a dot, the file's own name, a pid and six letters or digits, joined by
  // dots. The rows that must stay break one or more of the conditions.
  const Case cases[] = {
      {"..Kalvane." + gone + ".Ab3xYz", 120, kFile, true},  // a killed save
      {"..Kalvane.history." + gone + ".q9ZZ0a", 3600, kFile, true},
      {"..Kalvane." + gone + ".Fr35hh", 0, kFile, false},  // too young: maybe another namespace's
      {"..Kalvane." + running + ".Qw7rTy", 120, kFile, false},  // its writer still runs
      {"..Kalvane." + running + ".Qw7rTz", 0, kFile, false},
      {"..Kalvane." + gone + ".Ab3xY", 120, kFile, false},  // not mkostemp's six characters
      {"..Kalvane." + gone + ".Ab3x-Y", 120, kFile, false},
      {"..Kalvane.Ab3xYz", 120, kFile, false},  // no writer named
      {"..Kalvane.x" + gone + ".Ab3xYz", 120, kFile, false},
      {"..Other." + gone + ".Ab3xYz", 120, kFile, false},  // another file's
      {".Kalvane.bak", 120, kFile, false},
      {"..Kalvane." + gone + ".Lnk123", 120, kLink, false},
      {"..Kalvane." + gone + ".Dir123", 120, kFolder, false},
  };
  for (const Case& c : cases) {
    const fs::path path = folder.path / c.name;
    if (c.kind == kFile) Write(path, "half a save", c.age);
    if (c.kind == kLink) fs::create_symlink(elsewhere, path);
    if (c.kind == kFolder) fs::create_directory(path);
  }

  int removed = 0;
  // "..Kalvane.history.<pid>" also begins with the settings file's prefix "..Kalvane.", so the
  // total shows that neither call miscounts the other's leftovers. The table expects 2.
  for (const fs::path& file : {settings, history}) removed += RemoveStaleTemporaries(file.string());

  int expected = 0;
  for (const Case& c : cases) {
    expected += c.removed ? 1 : 0;
    // symlink_status looks at the entry itself; a plain exists would follow the link and report on
    // "elsewhere" instead.
    EXPECT_EQ(fs::exists(fs::symlink_status(folder.path / c.name)), !c.removed) << c.name;
  }
  EXPECT_EQ(removed, expected);
  EXPECT_EQ(Read(settings), "[Prefs]\n");
  EXPECT_EQ(Read(history), "calls\n");
  EXPECT_EQ(Read(elsewhere), "not ours") << "a link's target is never touched";
  EXPECT_EQ(RemoveStaleTemporaries(settings.string()), 0) << "nothing left to remove";
}

TEST(StaleTemporaries, SoughtBesideTheFileALinkLeadsTo) {
  Folder home;
  Folder real;
  const fs::path target = real.path / "kalvane.conf";
  Write(target, "[Prefs]\n", 0);
  fs::create_symlink(target, home.path / ".Kalvane");
  const std::string gone = std::to_string(EndedPid());
  const fs::path besideTarget = real.path / (".kalvane.conf." + gone + ".aaaaaa");
  const fs::path besideLink = home.path / ("..Kalvane." + gone + ".aaaaaa");
  Write(besideTarget, "half", 120);
  Write(besideLink, "half", 120);

  // The path handed over is the link, yet the count is 1: the leftover named after kalvane.conf,
  // in the target's folder.
  EXPECT_EQ(RemoveStaleTemporaries((home.path / ".Kalvane").string()), 1);
  EXPECT_FALSE(fs::exists(besideTarget));
  EXPECT_TRUE(fs::exists(besideLink)) << "the save writes beside the target, never beside the link";

  // A save of our own leaves nothing for the next start to remove.
  std::string error;
  ASSERT_EQ(ReplaceFileContent((home.path / ".Kalvane").string(), "[Prefs]\nA=1\n", &error),
            ReplaceStatus::kReplaced)
      << error;
  EXPECT_EQ(Read(target), "[Prefs]\nA=1\n");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(real.path)) ++entries;
  // The earlier call already removed the leftover here, so the single entry is the target, and the
  // save left no temporary of its own.
  EXPECT_EQ(entries, 1);
}
