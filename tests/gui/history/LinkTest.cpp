// iax: links and the hand-over socket without a window: what a link dials,
// what the running side accepts from the socket, and who may reach it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "link/HandOver.h"
#include "link/IaxLink.h"

namespace {

namespace fs = std::filesystem;

// Each accepted argument must come back from DialEntryFor with ok set and exactly the expected
// entry. Each refused one must have ok false and a non-empty error, since the socket handler
// further down returns that text as its answer.
TEST(IaxLink, LinksBecomeDialEntries) {
  struct Case {
    std::string argument, entry;
  };
  // The rows show the rewriting: the scheme matches in either case, a leading "//" is dropped,
  // "?friends" moves to the end as "@friends", and escapes are decoded, so "100%23" becomes
  // "100#". Port and user name stay as written.
  const Case ok[] = {
      {"iax:4242", "4242"},
      {"iax:example.com/alice", "example.com/alice"},
      {"IAX:example.com:4569/alice", "example.com:4569/alice"},
      {"iax:example.com:4570/alice?friends", "example.com:4570/alice@friends"},
      {"iax:[2001:db8::1]:4569/alice?friends", "[2001:db8::1]:4569/alice@friends"},
      {"iax:johnQ@example.com/12022561414", "johnQ@example.com/12022561414"},
      {"iax:johnQ:secret@example.com/1", "johnQ@example.com/1"},  // never a password
      {"iax://example.com/100%23", "example.com/100#"},
      {"iax:office/200", "office/200"},
      {"200", "200"},  // not a link: as the command line always did
      {"office/200", "office/200"},
  };
  for (const Case& c : ok) {
    const LinkTarget t = DialEntryFor(c.argument);
    EXPECT_TRUE(t.ok) << c.argument << ": " << t.error;
    EXPECT_EQ(t.entry, c.entry) << c.argument;
  }
  // Escapes are judged by what they decode to: "1%2F2" would become "1/2" and "1%40x" would become
  // "1@x", adding a separator to the dial entry. Cut or non-hex escapes, control characters and
  // empty parts are refused too. The last row is four bytes longer than kMaxArgumentBytes.
  const std::string refused[] = {
      "iax:",
      "iax:example.com/",
      "iax:/100",
      "iax:host/1%2F2",
      "iax:host/1%40x",
      "iax:host/1%0A",
      "iax:host/1%4",
      "iax:host/1%zz",
      "iax:a%2Fb@host/1",
      "iax:@/1",
      "iax:host/1?c%2Fd",
      "iax:host/1\n2",
      "iax:ho%2Fst/1",
      std::string("iax:") + std::string(kMaxArgumentBytes, '1'),
  };
  for (const std::string& a : refused) {
    const LinkTarget t = DialEntryFor(a);
    EXPECT_FALSE(t.ok) << a << " gave " << t.entry;
    EXPECT_FALSE(t.error.empty()) << a;
  }
}

// Message and ParseMessage must be inverses for a good argument, including one with non-ASCII
// letters; the table then breaks the line format in one way at a time.
TEST(HandOverMessage, OnlyOneWellFormedLineIsTaken) {
  std::string argument, error;
  ASSERT_TRUE(handover::ParseMessage(handover::Message("iax:host/Zoë"), &argument, &error));
  EXPECT_EQ(argument, "iax:host/Zoë");
  // The accepted form is "kalvane-dial 1 ", the argument and a single line end. The last row is
  // well formed apart from its length: 15 bytes of prefix and the line end put it 16 bytes over
  // kMaxMessageBytes.
  const std::string bad[] = {
      "",
      "kalvane-dial 1 iax:1",    // no line end
      "kalvane-dial 1 \n",       // nothing
      "kalvane-dial 2 iax:1\n",  // other version
      "hello iax:1\n",
      "kalvane-dial 1 iax:1\niax:2\n",  // two lines
      "kalvane-dial 1 iax:\x01\n",
      "kalvane-dial 1 iax:\xff\xfe\n",      // not UTF-8
      "kalvane-dial 1 iax:\xc0\xaf\n",      // overlong form of '/'
      "kalvane-dial 1 iax:\xed\xa0\x80\n",  // a surrogate
      "kalvane-dial 1 iax:\xe2\x82\n",      // cut short
      "kalvane-dial 1 " + std::string(handover::kMaxMessageBytes, '1') + "\n",
  };
  for (const std::string& b : bad) {
    EXPECT_FALSE(handover::ParseMessage(b, &argument, &error)) << b;
    EXPECT_FALSE(error.empty());
  }
}

// Gives each test its own runtime folder through XDG_RUNTIME_DIR, so sockets never land in the
// user's real one. The variable belongs to the whole process, so TearDown must put it back for the
// tests that follow.
class HandOverSocket : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kalvane-run-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs the string's own writable buffer. It
    // creates the folder with mode 0700, which SocketPath requires before it uses a runtime
    // folder.
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    runtime_ = pattern;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied before setenv below, which may invalidate the pointer that getenv returned. The
    // separate flag tells an unset variable from an empty one.
    if (old) oldRuntime_ = old;
    hadRuntime_ = old != nullptr;
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    if (hadRuntime_)
      setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(runtime_);
  }

  // Sends raw bytes and returns the answer ("" when none came).
  static std::string Raw(const std::string& path, const std::string& bytes) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zeroed and the last byte is left alone, so the path stays terminated even
    // when it is cut.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      // Without MSG_NOSIGNAL, a server that closes before reading everything would end the whole
      // test program with SIGPIPE.
      send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      // Closes only the sending half: the server sees the end of the input, even after zero bytes,
      // while the answer can still be read.
      shutdown(fd, SHUT_WR);
      char buffer[512];
      // Bounds each wait for an answer to 20 seconds; on expiry recv returns -1 and the loop ends
      // with whatever has arrived.
      timeval tv{20, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ssize_t n;
      while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, n);
    }
    close(fd);
    return reply;
  }

  std::string runtime_, oldRuntime_;
  bool hadRuntime_ = false;
};

TEST_F(HandOverSocket, RunningSideTakesGoodLinksAndRefusesTheRest) {
  const std::string path = handover::SocketPath("/home/someone");
  // rfind with position 0 can only match at the start, so a result of 0 means "begins with".
  ASSERT_EQ(path.rfind(runtime_ + "/kalvane-", 0), 0u) << path;
  EXPECT_NE(path, handover::SocketPath("/home/other")) << "each home its own socket";

  // The handler runs while this thread waits inside Send, so the list needs a lock. Both are
  // declared before the server and so outlive it, as the handler holds references to them.
  std::mutex m;
  std::vector<std::string> taken;
  handover::Server server;
  std::string error;
  ASSERT_TRUE(server.Start(
      path,
      [&](const std::string& a) {
        const LinkTarget t = DialEntryFor(a);
        // The returned string is the verdict: empty accepts the link, other text refuses it and
        // reaches the sender as the error from Send.
        if (!t.ok) return t.error;
        std::lock_guard<std::mutex> lock(m);
        taken.push_back(t.entry);
        return std::string();
      },
      &error))
      << error;
  struct stat st;
  // lstat does not follow a symbolic link, so the socket itself is examined.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_TRUE(handover::Send(path, "iax:127.0.0.1:4569/4242", &error)) << error;
  EXPECT_FALSE(handover::Send(path, "iax:host/1%2F2", &error));
  EXPECT_NE(error.find("number"), std::string::npos) << error;
  EXPECT_EQ(Raw(path, "kalvane-dial 1 iax:\xff\n").rfind("refused not UTF-8", 0), 0u);
  EXPECT_EQ(Raw(path, std::string(5000, 'x')).rfind("refused", 0), 0u);
  EXPECT_EQ(Raw(path, "").rfind("refused", 0), 0u) << "a client that sends nothing";
  // A client that stays silent is given up on and the next one is served.
  {
    const int idle = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(connect(idle, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The idle connection was made first and stays open until Send has returned, so success here
    // shows that a silent client cannot block those behind it.
    EXPECT_TRUE(handover::Send(path, "iax:77", &error, 20000)) << error;
    close(idle);
  }
  {
    std::lock_guard<std::mutex> lock(m);
    // Just the two good links, in the order sent; nothing from the refused messages may reach the
    // list.
    EXPECT_EQ(taken, (std::vector<std::string>{"127.0.0.1:4569/4242", "77"}));
  }
  server.Stop();
  EXPECT_FALSE(fs::exists(path)) << "the socket goes with the server";
  EXPECT_FALSE(handover::Send(path, "iax:1", &error)) << "nobody listens";
  EXPECT_FALSE(error.empty());
}

TEST_F(HandOverSocket, OnlyAPrivateFolderHoldsTheSocket) {
  // A runtime folder that others can enter is not used; the private folder
  // under /tmp serves instead.
  chmod(runtime_.c_str(), 0755);
  const std::string path = handover::SocketPath("/home/someone");
  // The path is already computed, so restoring the mode does not change it. It matters for the
  // cases below, which must fail for their own reason and not because of the folder's mode.
  chmod(runtime_.c_str(), 0700);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.rfind("/tmp/kalvane-" + std::to_string(getuid()) + "/", 0), 0u) << path;
  struct stat st;
  ASSERT_EQ(lstat(fs::path(path).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Anyone can create folders in /tmp, so the mode alone is not enough: the folder must also
  // belong to this user.
  EXPECT_EQ(st.st_uid, getuid());

  // A relative or missing runtime folder is not trusted either.
  setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
  EXPECT_EQ(handover::SocketPath("/h").rfind("/tmp/kalvane-", 0), 0u);
  setenv("XDG_RUNTIME_DIR", (runtime_ + "/missing").c_str(), 1);
  EXPECT_EQ(handover::SocketPath("/h").rfind("/tmp/kalvane-", 0), 0u);
}

}  // namespace
