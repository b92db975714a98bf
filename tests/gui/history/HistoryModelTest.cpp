// The call history without a window: the model and its bound, the file
// format, the file on disk (atomic, owner-only, damage kept as .bak), and
// the entries that the call appearances' ends become.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "calls/Appearances.h"
#include "history/CallEntry.h"
#include "history/History.h"
#include "history/HistoryFile.h"
#include "iaxc.h"

using history::Call;
using history::Kind;

namespace {

namespace fs = std::filesystem;

// The duration follows from the start (1000 % 90 gives 10), so calls with different starts mostly
// differ in more than one field, and a comparison of whole lists catches a swapped or shifted
// entry. Only a missed call starts out unseen. The recording stays unset.
Call MakeCall(int64_t start, Kind kind, const std::string& name = "Bob",
              const std::string& number = "200") {
  Call c;
  c.start = start;
  c.kind = kind;
  c.duration = static_cast<int>(start % 90);
  c.unseen = kind == Kind::kMissed;
  c.name = name;
  c.number = number;
  c.account = "office";
  c.codec = "GSM";
  return c;
}

// mkdtemp replaces the six X's in place, so it needs a writable buffer and the returned string is
// the real directory name. The directory is not removed here: each caller ends with remove_all.
std::string TempDir() {
  std::string pattern = (fs::temp_directory_path() / "kalvane-history-XXXXXX").string();
  EXPECT_NE(mkdtemp(&pattern[0]), nullptr);
  return pattern;
}

// Binary mode keeps the bytes as they are on disk, so the result can be compared with Serialize's
// text. A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary that dies at the end of the statement, so the content is flushed and
// the file closed before the caller goes on to load it or change its mode.
void WriteAll(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Only the nine permission bits are returned, without the file type. A missing file gives -1,
// which no expected mode can match.
int Mode(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

}  // namespace

TEST(HistoryModel, KeepsTheLastThousandCallsAndCountsUnseenMissed) {
  history::History h;
  // One call more than the bound, with starts from 1000 to 2000. Every tenth is missed, beginning
  // with the very first, so dropping the oldest call must also lower the unseen count from 101 to
  // 100.
  for (int i = 0; i < 1001; ++i) h.Add(MakeCall(1000 + i, i % 10 == 0 ? Kind::kMissed : Kind::kIn));
  // An ASSERT, because front() and back() below need a list that is not empty. Starts 1001 to 2000
  // are exactly the thousand calls left.
  ASSERT_EQ(h.calls().size(), history::kMaxCalls);
  EXPECT_EQ(h.calls().front().start, 1001) << "the oldest call goes";
  EXPECT_EQ(h.calls().back().start, 2000);
  // Missed were 0, 10, ..., 1000: the first one dropped out.
  EXPECT_EQ(h.UnseenMissed(), 100);

  // The thousand calls survive the file format unchanged.
  const history::ParseResult back = history::Parse(history::Serialize(h));
  EXPECT_FALSE(back.damaged) << back.problem;
  EXPECT_EQ(back.history.calls(), h.calls());

  // MarkSeen reports whether it changed anything, so the second call below has to return false
  // once the 100 missed calls are marked.
  EXPECT_TRUE(h.MarkSeen());
  EXPECT_EQ(h.UnseenMissed(), 0);
  EXPECT_FALSE(h.MarkSeen()) << "nothing left to mark";
  EXPECT_TRUE(h.Remove(0));
  // Remove takes an index. One equal to the size is just past the last call and must be refused
  // without changing the list, which leaves 999 calls after the single removal above.
  EXPECT_FALSE(h.Remove(h.calls().size()));
  EXPECT_EQ(h.calls().size(), history::kMaxCalls - 1);
}

TEST(HistoryModel, AFloodOfStrangersCannotPushOutTheUsersOwnCalls) {
  history::History h;
  // Odd numbers are answered calls and even ones dialled calls, so f7 has been answered before its
  // missed call arrives below. That earlier contact is what sets it apart from the strangers.
  for (int i = 0; i < 300; ++i)
    h.Add(MakeCall(i, i % 2 ? Kind::kIn : Kind::kOut, "Friend", "f" + std::to_string(i)));
  h.Add(MakeCall(300, Kind::kMissed, "Friend", "f7"));  // someone the user talks to
  // Each forged call has a number of its own, and every third one is rejected instead of missed.
  // Both kinds count against the one bound for strangers, so switching between them gains no room.
  for (int i = 0; i < 1000; ++i) {
    h.Add(MakeCall(1000 + i, i % 3 ? Kind::kMissed : Kind::kRejected, "Forged",
                   "x" + std::to_string(i)));
  }
  size_t own = 0, strangers = 0;
  for (const Call& c : h.calls()) {
    if (c.name == "Friend") ++own;
    if (c.name == "Forged") ++strangers;
  }
  EXPECT_EQ(own, 301u) << "every answered and dialled call, and the friend's missed one";
  EXPECT_EQ(strangers, history::kMaxStrangersUnanswered);
  EXPECT_EQ(h.calls().back().number, "x999") << "the newest strangers are the ones kept";
  // The bound holds across the file as well.
  const history::ParseResult back = history::Parse(history::Serialize(h));
  // Whole lists are compared, so reading the file may neither drop an entry that the model kept
  // nor change the order of the calls.
  EXPECT_EQ(back.history.calls(), h.calls());
}

TEST(HistoryModel, TextsWithSeparatorsAndControlsRoundTrip) {
  history::History h;
  // Tab parts the fields, newline ends a line and percent starts an escape, so each would break
  // the line if written raw. The space after \x01 ends the hex escape in the C++ literal. The
  // number carries a carriage return as well.
  Call odd = MakeCall(1767225600, Kind::kRejected, "Tab\tNew\nLine 100% \x01 Zoë", "55\r5");
  // This looks like an escape already. Written without escaping its percent sign, it would come
  // back as accA.
  odd.account = "acc%41";
  h.Add(odd);
  const std::string text = history::Serialize(h);
  // A raw newline in the name would make this three. Counting line ends checks the escaping on the
  // written text itself, apart from what Parse makes of it.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "one header and one call line";
  const history::ParseResult back = history::Parse(text);
  ASSERT_FALSE(back.damaged) << back.problem;
  ASSERT_EQ(back.history.calls().size(), 1u);
  EXPECT_EQ(back.history.calls()[0], odd);
}

TEST(HistoryModel, DamageIsFoundAndGoodLinesAreKept) {
  history::History h;
  h.Add(MakeCall(100, Kind::kIn));
  h.Add(MakeCall(200, Kind::kOut));
  const std::string good = history::Serialize(h);
  const std::string header = good.substr(0, good.find('\n') + 1);
  // The first call's line including its newline, so that it can be put before or after a bad line
  // in the cases below and still be a complete line.
  const std::string line1 =
      good.substr(header.size(), good.find('\n', header.size()) + 1 - header.size());
  struct Case {
    std::string text;
    size_t kept;
    std::string problem;
  };
  const Case cases[] = {
      {good.substr(0, good.size() - 5), 1, "line 3: cut short"},
      {"", 0, "empty"},
      {"[Prefs]\nName=x\n", 0, "line 1: not a call history"},
      {header + "100\tin\t5\t0\tBob\t200\toffice\n" + line1, 1, "line 2: wrong number of fields"},
      {header + "x\tin\t5\t0\ta\tb\tc\td\n" + line1, 1, "line 2: bad start time"},
      {header + line1 + "100\tlost\t5\t0\ta\tb\tc\td\n", 1, "line 3: bad kind"},
      {header + "100\tin\t-5\t0\ta\tb\tc\td\n", 0, "bad duration"},
      {header + "100\tin\t5\t2\ta\tb\tc\td\n", 0, "bad unseen"},
      {header + "100\tin\t5\t0\ta%G1\tb\tc\td\n", 0, "bad text"},
      {header + "100\tin\t5\t0\ta%4\tb\tc\td\n", 0, "bad text"},
      {header + "100\tin\t5\t0\ta\rb\tb\tc\td\n", 0, "bad text"},
  };
  for (const Case& c : cases) {
    const history::ParseResult r = history::Parse(c.text);
    EXPECT_TRUE(r.damaged) << c.text;
    // Only a part of the problem text is looked for, so a case may leave out the line number, as
    // the later ones do.
    EXPECT_NE(r.problem.find(c.problem), std::string::npos) << r.problem << " for " << c.text;
    EXPECT_EQ(r.history.calls().size(), c.kept) << c.text;
  }
  // Compare the empty text among the cases: a file without even a header counts as damaged, while
  // one with the header and no calls is sound.
  EXPECT_FALSE(history::Parse(header).damaged) << "a header alone is an empty history";
}

TEST(HistoryModel, CallBackEntryUsesTheAccountAndRefusesOddNumbers) {
  struct Case {
    std::string account, number, entry;
  };
  // An empty entry means that the call cannot be called back: no number, the word "unknown", or a
  // number with a slash or a control character. The slash parts account from number, so an account
  // that contains one is left out and the number stands alone, as "off/ice" with 200 gives "200".
  const Case cases[] = {
      {"office", "200", "office/200"}, {"", "200", "200"},     {"office", "", ""},
      {"office", "unknown", ""},       {"office", "2/00", ""}, {"office", "20\n0", ""},
      {"off/ice", "200", "200"},
  };
  for (const Case& c : cases) {
    Call call = MakeCall(1, Kind::kIn, "x", c.number);
    call.account = c.account;
    EXPECT_EQ(history::CallBackEntry(call), c.entry) << c.account << " " << c.number;
  }
}

TEST(HistoryFile, SavesOwnerOnlyAndReadsBack) {
  const std::string dir = TempDir();
  const std::string path = dir + "/.Kalvane.history";
  // A missing file is the normal first start, so it must not be reported as damage.
  EXPECT_TRUE(history::LoadFile(path).history.calls().empty()) << "no file: empty history";
  EXPECT_FALSE(history::LoadFile(path).damaged);
  history::History h;
  h.Add(MakeCall(5, Kind::kMissed));
  std::string error;
  ASSERT_TRUE(history::SaveFile(path, h, &error)) << error;
  EXPECT_EQ(Mode(path), 0600);
  // A wide mode found on the file is narrowed by the next save.
  ::chmod(path.c_str(), 0644);
  ASSERT_TRUE(history::SaveFile(path, h, &error)) << error;
  EXPECT_EQ(Mode(path), 0600);
  const history::LoadResult back = history::LoadFile(path);
  EXPECT_FALSE(back.damaged);
  EXPECT_EQ(back.history.calls(), h.calls());
  // Adds one for each directory entry with any other name. This covers temporary files whatever
  // they are called, and a recordings file too, since the one call has no recording.
  int leftovers = 0;
  for (const auto& e : fs::directory_iterator(dir))
    leftovers += e.path().filename() != ".Kalvane.history";
  EXPECT_EQ(leftovers, 0) << "no temporary file stays behind";

  // A file that cannot be replaced leaves the old one and says why.
  EXPECT_FALSE(history::SaveFile(dir + "/missing/.Kalvane.history", h, &error));
  // The parent directory does not exist, so the save has to fail, and the reason must reach the
  // caller through the error string.
  EXPECT_FALSE(error.empty());
  fs::remove_all(dir);
}

// The links to recordings live in a file of their own: the history file
// stays as older versions read it, and a damaged links file loses no call.
TEST(HistoryFile, RecordingLinksBesideTheHistoryFile) {
  const std::string dir = TempDir();
  const std::string path = dir + "/.Kalvane.history";
  const std::string links = dir + "/.Kalvane.recordings";
  EXPECT_EQ(history::RecordingsPath(path), links);
  history::History h;
  h.Add(MakeCall(100, Kind::kIn, "Ann", "201"));
  h.Add(MakeCall(200, Kind::kOut, "", "202"));
  h.Add(MakeCall(300, Kind::kMissed, "Cy", "203"));
  // The twin makes start and number ambiguous as a key, which the links file has to cope with
  // because it names calls by just these two.
  h.Add(MakeCall(100, Kind::kIn, "Ann", "201"));  // same start and number as the first
  std::string error;
  ASSERT_TRUE(history::SaveFile(path, h, &error)) << error;
  EXPECT_FALSE(fs::exists(links)) << "no recordings, no file";

  // LinkRecording finds a call by start and number. The same pair succeeds twice here, where two
  // calls share it, while start 999 below matches none and is refused.
  ASSERT_TRUE(h.LinkRecording(100, "201", "/music/Kalvane/ann.wav"));
  ASSERT_TRUE(h.LinkRecording(100, "201", "/music/Kalvane/ann (2).wav"));
  // Tab, percent and newline in a path need the same escaping as texts in the history file, or the
  // link's line would fall apart.
  ASSERT_TRUE(h.LinkRecording(200, "202", "/music/tab\there%\nline.wav"));
  EXPECT_FALSE(h.LinkRecording(999, "201", "/x.wav")) << "no such call";
  ASSERT_TRUE(history::SaveFile(path, h, &error)) << error;
  EXPECT_EQ(Mode(links), 0600);

  // What an older version reads: the same lines as without recordings.
  history::History plain;
  // The loop variable is a copy, so clearing its recording leaves h as it was for the comparison
  // with the reloaded calls below.
  for (Call c : h.calls()) {
    c.recording.clear();
    plain.Add(c);
  }
  EXPECT_EQ(ReadAll(path), history::Serialize(plain));
  EXPECT_EQ(history::LoadFile(path).history.calls(), h.calls()) << "linked again on reading";

  const std::string header = "# Kalvane call recordings 1\n";
  // Each content replaces the whole links file, and expected lists the recordings in the order of
  // h's calls. With two lines for start 100 and number 201, the first goes to the first call and
  // the second to its twin, the fourth. Lines with a bad start, no path, an empty path or a bad
  // escape are skipped and the good one after them still counts. A last line without its newline
  // is ignored, so "/half" is not linked.
  const struct {
    const char* what;
    std::string content;
    std::vector<std::string> expected;  // the four calls' recordings
  } cases[] = {
      {"one line", header + "300\t203\t/m/cy.wav\n", {"", "", "/m/cy.wav", ""}},
      {"two calls of one start", header + "100\t201\t/a\n100\t201\t/b\n", {"/a", "", "", "/b"}},
      {"another file's header",
       "# Kalvane call history 1\n300\t203\t/m/cy.wav\n",
       {"", "", "", ""}},
      {"bad lines passed over",
       header + "x\t203\t/bad\n300\t203\n300\t203\t\n200\t202\t/m%zz\n300\t203\t/good\n",
       {"", "", "/good", ""}},
      {"a call not in the history", header + "400\t204\t/gone\n", {"", "", "", ""}},
      {"cut short", header + "300\t203\t/m/cy.wav\n100\t201\t/half", {"", "", "/m/cy.wav", ""}},
      {"empty", "", {"", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(links, c.content);
    const history::LoadResult back = history::LoadFile(path);
    // The history file is untouched by these cases, so damage in the links file must not be
    // reported as damage to the history, nor cost one of the four calls.
    EXPECT_FALSE(back.damaged) << back.problem;
    ASSERT_EQ(back.history.calls().size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(back.history.calls()[i].recording, c.expected[i]) << i;
  }
  fs::remove_all(dir);
}

TEST(HistoryFile, DamagedFileIsKeptAsBackupOwnerOnly) {
  const std::string dir = TempDir();
  const std::string path = dir + "/.Kalvane.history";
  history::History h;
  h.Add(MakeCall(7, Kind::kIn));
  // The garbage follows the last newline and so forms a third line without an end, while the
  // call's own line stays complete and readable.
  const std::string damaged = history::Serialize(h) + "garbage";
  WriteAll(path, damaged);
  ::chmod(path.c_str(), 0644);
  const history::LoadResult r = history::LoadFile(path);
  EXPECT_TRUE(r.damaged);
  EXPECT_EQ(r.backup, path + ".bak");
  EXPECT_EQ(ReadAll(path + ".bak"), damaged) << "kept as it was";
  // The damaged file was readable by everyone just before the load. The backup holds the same call
  // data, so it must be narrowed and not merely renamed.
  EXPECT_EQ(Mode(path + ".bak"), 0600);
  EXPECT_FALSE(fs::exists(path)) << "moved aside, so the next save starts clean";
  EXPECT_EQ(r.history.calls().size(), 1u) << "the readable call is kept";
  fs::remove_all(dir);
}

// A writer process replaces the file again and again and is killed with
// SIGKILL at arbitrary moments: whatever is on disk always parses.
TEST(HistoryFile, SurvivesKillDuringWrites) {
  const std::string dir = TempDir();
  const std::string path = dir + "/.Kalvane.history";
  // A fixed seed gives rand_r the same series of delays on each run. Every delay lies between 2000
  // and 151999 microseconds.
  unsigned seed = 12345;
  int sizes = 0;
  for (int round = 0; round < 40; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      history::History h;
      // The child never leaves this loop by itself. Returning would let a second copy of the test
      // program run on, so the signal from the parent is its only way out.
      for (int i = 0;; ++i) {
        // Long names make the file grow quickly, so that more of the child's time goes into
        // writing and a kill is more likely to land inside a save.
        h.Add(MakeCall(i, i % 3 ? Kind::kIn : Kind::kMissed, std::string(200, 'n'),
                       std::to_string(i)));
        history::SaveFile(path, h, nullptr);
      }
    }
    // Let it write for a while: from a few milliseconds to a few tenths.
    usleep(2000 + rand_r(&seed) % 150000);
    kill(child, SIGKILL);
    int status = 0;
    // kill only sends the signal. Waiting makes sure that the child is gone before the file is
    // read, and the status then shows that a signal ended it.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    if (!fs::exists(path)) continue;  // killed before the first rename
    // Parse is used on the raw text instead of LoadFile, which would move a damaged file aside.
    // All rounds share one path, so a child killed before its first rename leaves the file of an
    // earlier round to be checked.
    const history::ParseResult r = history::Parse(ReadAll(path));
    ASSERT_FALSE(r.damaged) << "round " << round << ": " << r.problem;
    if (!r.history.calls().empty()) ++sizes;
  }
  // Without this the test would pass even if every round was skipped for want of a file or found
  // an empty history.
  EXPECT_GT(sizes, 0) << "the writer never got a file written";
  fs::remove_all(dir);
}

namespace {

constexpr int kOfficeRegistration = 7;

// The registration is set on every event made here, those with state 0 included, so a test that
// needs another answer must overwrite it.
calls::StateEvent Event(int callNo, int state, const std::string& remote = "200",
                        const std::string& name = "Bob", const std::string& codec = "GSM") {
  calls::StateEvent e;
  e.callNo = callNo;
  e.state = state;
  e.remote = remote;
  e.remoteName = name;
  e.local = "alice";
  e.codec = codec;
  e.registration = kOfficeRegistration;  // what the engine answers for an incoming call
  return e;
}

// Bits that the tests join with |. An event whose state is 0 frees the appearance and so ends its
// call.
constexpr int A = IAXC_CALL_STATE_ACTIVE, O = IAXC_CALL_STATE_OUTGOING, R = IAXC_CALL_STATE_RINGING,
              C = IAXC_CALL_STATE_COMPLETE, S = IAXC_CALL_STATE_SELECTED;

// Only registration 7 has a name. Any other number, -1 included, gives an empty account.
history::AccountNames TestAccounts() {
  return {[](int registration) {
    return registration == kOfficeRegistration ? std::string("office") : std::string();
  }};
}

// The appearances fed with the events, and the entry of each call that ended.
class Recorder {
 public:
  // Feeds one event to the tracker and turns an update of kind kEnded into a history entry; other
  // updates are passed over. An empty result therefore means that no call ended with this event.
  // wall gives the entry its start time, and ms is the finer clock from which durations are worked
  // out.
  std::optional<Call> OnState(const calls::StateEvent& e, int64_t wall, int64_t ms) {
    std::optional<Call> done;
    for (const calls::CallUpdate& u : tracker_.OnState(e, wall, ms)) {
      if (u.kind != calls::CallUpdate::kEnded) continue;
      EXPECT_FALSE(done) << "two calls ended at once";
      done = history::EntryFor(u.call, accounts_);
    }
    return done;
  }
  // Has to be called before the event that frees the appearance, since the entry is made at that
  // event and an unanswered call becomes rejected instead of missed only through this mark.
  void NoteLocalEnd(int callNo) { tracker_.NoteLocalEnd(callNo); }
  void NoteDialledAccount(int callNo, const std::string& account) {
    tracker_.NoteDialledAccount(callNo, account);
  }

 private:
  calls::AppearanceTracker tracker_;
  history::AccountNames accounts_ = TestAccounts();
};

}  // namespace

TEST(HistoryTracker, KindsAndDurationsFollowTheStateEvents) {
  struct Step {
    int state;
    int64_t ms;
    bool localEnd = false;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;  // the last step frees the appearance
    Kind kind;
    int duration;
    bool unseen;
  };
  // The duration runs from the first event with C to the end and is rounded to the nearest second:
  // 6400 - 1000 = 5400 ms gives 5, and 61700 - 1200 = 60500 ms gives 61. Without C it is 0.
  // Selecting a ringing call (S) does not answer it, so the second case stays missed. A local end
  // makes a call rejected only if it was never answered; the fourth case has C and stays kIn.
  const Case cases[] = {
      {"incoming answered",
       {{A | R, 0}, {A | R, 300}, {A | C | S, 1000}, {A | C | S, 4600}, {0, 6400}},
       Kind::kIn,
       5,
       false},
      {"incoming given up by the caller",
       {{A | R, 0}, {A | R | S, 9000}, {0, 12000}},
       Kind::kMissed,
       0,
       true},
      {"incoming refused here",
       {{A | R | S, 0}, {A | R | S, 2000, true}, {0, 2100}},
       Kind::kRejected,
       0,
       false},
      {"incoming answered then hung up here",
       {{A | R, 0}, {A | C | S, 500, true}, {0, 2500}},
       Kind::kIn,
       2,
       false},
      {"outgoing answered",
       {{A | O, 0}, {A | O | R, 200}, {A | O | C | S, 1200}, {0, 61700}},
       Kind::kOut,
       61,
       false},
      {"outgoing never answered",
       {{A | O | S, 0}, {A | O | R | S, 500}, {0, 30000}},
       Kind::kOut,
       0,
       false},
  };
  for (const Case& c : cases) {
    Recorder tracker;
    std::optional<Call> done;
    // Dial notes the account before the engine reports the call.
    if (c.kind == Kind::kOut) tracker.NoteDialledAccount(1, "office");
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      if (s.localEnd) tracker.NoteLocalEnd(1);
      // For an outgoing call the remote name is the dial string, password included, so it must not
      // end up as the entry's name.
      calls::StateEvent e = Event(1, s.state, (s.state & O) ? "4242" : "200",
                                  (s.state & O) ? "alice:secret@10.0.0.1/4242" : "Bob");
      // The freeing event carries no texts and no codec, so everything in the entry has to come
      // from what the tracker remembered of earlier events.
      if (s.state == 0) e = Event(1, 0, "", "", "");
      done = tracker.OnState(e, 1767225600 + s.ms / 1000, s.ms);
      if (i + 1 < c.steps.size()) {
        ASSERT_FALSE(done) << c.what << " ended early at step " << i;
      }
    }
    ASSERT_TRUE(done) << c.what;
    EXPECT_EQ(done->kind, c.kind) << c.what;
    EXPECT_EQ(done->duration, c.duration) << c.what;
    EXPECT_EQ(done->unseen, c.unseen) << c.what;
    // The start is the time of the first event, not of the answer or the end. The outgoing
    // answered call is picked up a second later and still starts here.
    EXPECT_EQ(done->start, 1767225600) << c.what;
    EXPECT_EQ(done->account, "office") << c.what;
    EXPECT_EQ(done->codec, "GSM") << c.what << ": kept after the free event";
    if (c.kind == Kind::kOut) {
      EXPECT_EQ(done->number, "4242");
      // With an account noted the name stays empty. Without one the host takes its place, as the
      // last test shows.
      EXPECT_EQ(done->name, "");
    } else {
      EXPECT_EQ(done->number, "200");
      EXPECT_EQ(done->name, "Bob");
    }
  }
}

TEST(HistoryTracker, AnIncomingCallIsFiledUnderTheRegistrationItCameThrough) {
  struct Case {
    const char* what;
    int registration;  // as the engine answered when the call showed
    const char* called;
    const char* account;
  };
  // The registration alone decides the account. The called number plays no part: 600 is still
  // filed under office, and alice without a known registration is not.
  const Case cases[] = {
      {"through the office registration", kOfficeRegistration, "alice", "office"},
      {"through it, another called number", kOfficeRegistration, "600", "office"},
      {"from a peer we are not registered with, the account's user called", -1, "alice", ""},
      {"through a registration no longer the program's", 8, "alice", ""},
  };
  for (const Case& c : cases) {
    Recorder tracker;
    calls::StateEvent ring = Event(2, A | R, "2001", "Bob");
    ring.registration = c.registration;
    ring.local = c.called;
    EXPECT_FALSE(tracker.OnState(ring, 100, 0)) << c.what;
    // Later events of the call carry no answer: the first one holds.
    calls::StateEvent answered = Event(2, A | C | S, "2001", "Bob");
    answered.registration = -1;
    EXPECT_FALSE(tracker.OnState(answered, 101, 1000)) << c.what;
    // Event puts registration 7 on this freeing event too. If it were read, the last two cases
    // would wrongly come out as office.
    std::optional<Call> done = tracker.OnState(Event(2, 0), 102, 2000);
    ASSERT_TRUE(done) << c.what;
    EXPECT_EQ(done->kind, Kind::kIn) << c.what;
    EXPECT_EQ(done->account, c.account) << c.what;
  }
  // An outgoing call on an appearance keeps the account it was dialled
  // through, whatever an earlier incoming call there came through.
  Recorder tracker;
  tracker.OnState(Event(3, A | R), 100, 0);
  tracker.OnState(Event(3, 0), 101, 100);
  // Noted after the incoming call has been freed and before the outgoing one shows, the order in
  // which dialling does it. The "office" left from the earlier call must not win.
  tracker.NoteDialledAccount(3, "home");
  tracker.OnState(Event(3, A | O, "9", "bob:pw@192.0.2.9/9"), 102, 200);
  std::optional<Call> out = tracker.OnState(Event(3, 0), 103, 300);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->account, "home");
}

TEST(HistoryTracker, AppearancesAreIndependentAndPasswordsNeverKept) {
  Recorder tracker;
  EXPECT_FALSE(tracker.OnState(Event(0, 0), 10, 0)) << "a free appearance holds nothing";
  // No account is noted for this call, so the dial string is the only source for its number and
  // host. The password and the context after the second @ must be dropped.
  EXPECT_FALSE(tracker.OnState(Event(0, A | O, "9", "bob:hunter2@192.0.2.9/9@ctx"), 10, 0));
  EXPECT_FALSE(tracker.OnState(Event(1, A | R, "300", "Carol"), 11, 100));
  tracker.NoteLocalEnd(5);  // no call there: nothing changes
  // Carol's call ends while the one on appearance 0 goes on. It was never answered and no local
  // end was noted for it, so it counts as missed.
  std::optional<Call> carol = tracker.OnState(Event(1, 0), 12, 2000);
  ASSERT_TRUE(carol);
  EXPECT_EQ(carol->kind, Kind::kMissed);
  std::optional<Call> out = tracker.OnState(Event(0, 0), 13, 3000);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->kind, Kind::kOut);
  EXPECT_EQ(out->number, "9");
  EXPECT_EQ(out->account, "") << "dialled without an account";
  EXPECT_EQ(out->name, "192.0.2.9") << "the host it went to";
  // An incoming call without an account gives the number alone; this outgoing one needs its host
  // in front to reach the same place again.
  EXPECT_EQ(history::CallBackEntry(*out), "192.0.2.9/9");
  // Serialises a history of just this entry, so the search below covers every field that would
  // reach the disk.
  const std::string text = history::Serialize([&] {
    history::History h;
    h.Add(*out);
    return h;
  }());
  EXPECT_EQ(text.find("hunter2"), std::string::npos);

  // The port stays with the host, while the password and the context appear in none of the parts
  // checked.
  const history::DialParts parts = history::SplitDialString("bob:pw@host:4570/100@ctx");
  EXPECT_EQ(parts.user, "bob");
  EXPECT_EQ(parts.host, "host:4570");
  EXPECT_EQ(parts.number, "100");
}
