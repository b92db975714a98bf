// Start-up and shutdown of the application object.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/choice.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/snglinst.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "app/AccountText.h"
#include "app/Settings.h"
#include "gui/harness.h"

namespace {

using Args = std::vector<std::string>;

// Each test gets a fresh fixture, so modals.shown holds only the dialogs of the start-up under
// test. A start-up without accounts shows the welcome dialog, and tests that expect silence
// therefore write an account first.
class Startup : public testing::Test {
 protected:
  // The toolkit calls this even when an ASSERT has ended the test body early, so a frame left by a
  // failed test does not reach the next one.
  void TearDown() override { harness::CloseFrame(); }
  // As a member, the recorder is built before the test body and destroyed after TearDown, so it is
  // still in place while the frame closes.
  harness::ModalRecorder modals{wxID_CANCEL};
};

// Names of the recorded engine calls, keeping only those listed.
std::vector<std::string> CallOrder(const std::vector<std::string>& keep) {
  // The result follows the order of the engine calls, not the order of keep, and repeats stay in.
  // A caller that compares it with the keep list itself therefore checks order and count at once:
  // a swapped, missing or doubled call all fail.
  std::vector<std::string> names;
  for (const fake::Call& c : fake::calls())
    if (std::find(keep.begin(), keep.end(), c.name) != keep.end()) names.push_back(c.name);
  return names;
}

TEST_F(Startup, FirstRunUsesTheDefaultsInTheDocumentedOrder) {
  ASSERT_TRUE(harness::RunStartup());
  theApp& app = wxGetApp();
  EXPECT_EQ(app.nCalls, 2);
  EXPECT_EQ(app.callerName, "Kalvane User");
  EXPECT_EQ(app.callerNumber, "700000000");
  EXPECT_TRUE(app.defaultAccount.empty());
  ASSERT_NE(app.frame, nullptr);
  EXPECT_TRUE(app.frame->IsShown());
  EXPECT_EQ(wxTheApp->GetTopWindow(), app.frame);

  // The second argument is the call count: 2 here by default, and 3 in StoredDefaultAccountWins,
  // where nCalls=3 is stored.
  EXPECT_EQ(harness::ArgsOf("iaxc_initialize"), (std::vector<Args>{{"1", "2"}}));
  EXPECT_EQ(harness::ArgsOf("iaxc_set_accept_direct_calls"), (std::vector<Args>{{"0"}}))
      << "direct calls stay off unless chosen";
  EXPECT_EQ(harness::ArgsOf("iaxc_set_silence_threshold").front(), Args{"-99"});
  EXPECT_EQ(harness::ArgsOf("iaxc_set_callerid"),
            (std::vector<Args>{{"Kalvane User", "700000000"}}));
  EXPECT_TRUE(fake::calls("iaxc_register").empty());
  EXPECT_TRUE(fake::calls("iaxc_call").empty()) << "nothing to dial without an argument";
  EXPECT_NE(fake::callback(), nullptr);

  // This list serves both as the filter and as the expected result. A new engine call that is not
  // listed here passes unnoticed; to pin its place it has to be added at the right position.
  const std::vector<std::string> expected{"iaxc_set_accept_direct_calls",
                                          "iaxc_initialize",
                                          "iaxc_set_filters",
                                          "iaxc_set_formats",
                                          "iaxc_set_event_callback",
                                          "iaxc_start_processing_thread",
                                          "iaxc_set_silence_threshold",
                                          "iaxc_set_callerid"};
  EXPECT_EQ(CallOrder(expected), expected);
  EXPECT_FALSE(wxFileExists(harness::SettingsPath())) << "start-up writes no settings";
  // ASSERT rather than EXPECT, because the next check indexes shown[0].
  ASSERT_EQ(modals.shown.size(), 1u) << "the welcome dialog asks for a first account";
  EXPECT_EQ(modals.shown[0].title, "Welcome to Kalvane!");
}

// The file names Zulu first, and byte order would also put "Z" before "a". Expecting alpha to
// register first shows that the order ignores case, which makes Zulu the last one and so the
// default.
TEST_F(Startup, TwoAccountsWithoutDefaultUseTheLastInOrderAndRegisterBoth) {
  harness::WriteSettingsFile(
      "[Accounts/Zulu]\nHost=z.example\nUsername=uz\nPassword=pz\n"
      "[Accounts/alpha]\nHost=a.example\nUsername=ua\nPassword=pa\n");
  ASSERT_TRUE(harness::RunStartup());
  EXPECT_EQ(wxGetApp().defaultAccount, "Zulu");
  EXPECT_EQ(harness::ArgsOf("iaxc_register"),
            (std::vector<Args>{{"ua", "pa", "a.example"}, {"uz", "pz", "z.example"}}));
  EXPECT_TRUE(modals.shown.empty()) << "no welcome dialog when accounts exist";
}

// Without the stored key the default would be Zulu, the last in order, so the choice of alpha can
// only come from DefaultAccount.
TEST_F(Startup, StoredDefaultAccountWins) {
  harness::WriteSettingsFile(
      "[Prefs]\nDefaultAccount=alpha\nnCalls=3\nName=Ann\nNumber=55\n"
      "[Accounts/alpha]\nHost=a\n[Accounts/Zulu]\nHost=z\n");
  ASSERT_TRUE(harness::RunStartup());
  EXPECT_EQ(wxGetApp().defaultAccount, "alpha");
  EXPECT_EQ(wxGetApp().nCalls, 3);
  EXPECT_EQ(harness::ArgsOf("iaxc_initialize"), (std::vector<Args>{{"1", "3"}}));
  EXPECT_EQ(harness::ArgsOf("iaxc_set_callerid"), (std::vector<Args>{{"Ann", "55"}}));
}

TEST_F(Startup, ALatinOneByteLosesNoAccount) {
  // The byte e9 followed by "]" is not valid UTF-8. It stands in a group ahead of the account, so
  // a reader that gave up at that point would lose office as well.
  harness::WriteSettingsFile(
      "[PhoneBook/Jos\xe9]\nExtension=42\n"
      "[Accounts/office]\nHost=pbx.example\nUsername=me\nPassword=pw\n");
  // Has to exist before RunStartup, since the message about the backup is logged during the start.
  harness::LogRecorder log;
  ASSERT_TRUE(harness::RunStartup());
  EXPECT_EQ(wxGetApp().defaultAccount, "office");
  EXPECT_EQ(harness::ArgsOf("iaxc_register"), (std::vector<Args>{{"me", "pw", "pbx.example"}}));
  EXPECT_TRUE(modals.shown.empty()) << "no welcome dialog: the account is still there";
  EXPECT_TRUE(log.Contains(".Kalvane.bak")) << "the user is told where the original is";
}

// Many accounts: every one registers, in order, from one reading of the
// file (reading it again for each made 10,000 accounts take minutes).
TEST_F(Startup, ManyAccountsRegisterFromOneReadingOfTheFile) {
  // Large enough that one read per account would far exceed the limit of 10 reads checked below.
  constexpr int kAccounts = 300;
  std::string file;
  std::vector<Args> expected;
  for (int i = 0; i < kAccounts; ++i) {
    char name[16];
    // The zero padding makes text order equal to number order, so expected can be built in the
    // loop: a0002 sorts before a0010, whereas a2 would sort after a10.
    std::snprintf(name, sizeof name, "a%04d", i);
    file += std::string("[Accounts/") + name + "]\nHost=h" + name + "\nUsername=u" + name +
            "\nPassword=p\n";
    expected.push_back({std::string("u") + name, "p", std::string("h") + name});
  }
  harness::WriteSettingsFile(file);
  // The counter runs on across the tests of the process, so only the difference over this start-up
  // means anything.
  const int before = SettingsFile::Reads();
  ASSERT_TRUE(harness::RunStartup());
  EXPECT_EQ(harness::ArgsOf("iaxc_register"), expected);
  EXPECT_LT(SettingsFile::Reads() - before, 10) << "reads must not grow with the accounts";
  // The window's account list holds them all, in order, the default chosen.
  wxChoice* choice = wxGetApp().frame->accountChoice;
  ASSERT_NE(choice, nullptr);
  // They are added a slice at a time while the window goes on working.
  EXPECT_TRUE(harness::PumpUntil([&] { return choice->GetCount() >= kAccounts; }, 10000));
  // The wait above ends as soon as the count reaches 300 or more. This exact check also catches
  // accounts added twice, and it guards the index used next.
  ASSERT_EQ(choice->GetCount(), static_cast<unsigned>(kAccounts));
  EXPECT_EQ(choice->GetString(kAccounts - 1), "a0299");
  EXPECT_EQ(choice->GetStringSelection(), wxGetApp().defaultAccount);
}

// Only the upper bound is covered: 100000 is brought down to 99 rather than refused or replaced by
// the default of 2.
TEST_F(Startup, CallCountOutsideWhatTheProgramSupportsIsBounded) {
  harness::WriteSettingsFile("[Prefs]\nnCalls=100000\n");
  ASSERT_TRUE(harness::RunStartup());
  EXPECT_EQ(wxGetApp().nCalls, 99);
}

TEST_F(Startup, FirstArgumentIsDialledAndTheRestIgnored) {
  harness::WriteSettingsFile("[Accounts/office]\nHost=pbx.example\n");
  ASSERT_TRUE(harness::RunStartup({"2001", "3003"}));
  const auto dialled = harness::ArgsOf("iaxc_call");
  // Exactly one call shows that the second argument was not dialled separately; the two searches
  // below show that it was not joined to the first either.
  ASSERT_EQ(dialled.size(), 1u);
  EXPECT_NE(dialled[0][0].find("2001"), std::string::npos) << dialled[0][0];
  EXPECT_EQ(dialled[0][0].find("3003"), std::string::npos) << dialled[0][0];
  // Dialled after start-up is complete: after every registration step.
  EXPECT_EQ(fake::calls().back().name, "iaxc_call");
}

TEST_F(Startup, EngineFailureIsLoggedAndTheWindowStillOpens) {
  // Set before the start, so that the engine's very first initialisation already fails.
  fake::set_return("iaxc_initialize", -1);
  harness::LogRecorder log;
  ASSERT_TRUE(harness::RunStartup());
  EXPECT_TRUE(log.Contains("Couldn't Initialize IAX Client "));
  ASSERT_NE(wxGetApp().frame, nullptr);
  EXPECT_TRUE(wxGetApp().frame->IsShown());
  // A failed initialisation does not cut the start short: the later steps are still taken, the
  // processing thread among them.
  EXPECT_EQ(fake::calls("iaxc_start_processing_thread").size(), 1u);
}

TEST_F(Startup, LocalPortGoesToTheEngineBeforeItStartsAndAFallbackIsTold) {
  // Each row is one complete start-up. In the third, 5062 is asked for and the engine reports
  // 40002, so the user is told. In the fourth, 0 accepts whatever port results, so 40003 raises no
  // warning. 70000 is above 65535, the highest port, so it is never passed to the engine and the
  // warning says why.
  const struct {
    const char* stored;     // the LocalPort line, or nullptr
    int bound;              // what the engine reports it uses
    const char* preferred;  // passed before iaxc_initialize; nullptr: not called
    const char* told;       // in the warning shown; nullptr: no warning
  } cases[] = {
      {nullptr, 40001, nullptr, nullptr},  // unset: the engine's 4569, its own notice
      {"LocalPort=5062\n", 5062, "5062", nullptr},
      {"LocalPort=5062\n", 40002, "5062", "uses port 40002 instead"},
      {"LocalPort=0\n", 40003, "0", nullptr},  // any port is what was asked
      {"LocalPort=70000\n", 4569, nullptr, "not a port number"},
      {"LocalPort=fivethousand\n", 4569, nullptr, "\"fivethousand\" is not a port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(unset)");
    // The [Prefs] group comes last so that the LocalPort line appended to it lands in that group;
    // the unset case leaves the group empty. The account keeps the welcome dialog away.
    harness::WriteSettingsFile(std::string("[Accounts/a]\nHost=h\n[Prefs]\n") +
                               (c.stored ? c.stored : ""));
    // The reset comes first so that the record holds this round's calls only; the port is set
    // after it, so that it is in place whatever the reset drops.
    fake::reset();
    fake::set_return("iaxc_local_udp_port", c.bound);
    // A new recorder for each round, since a warning kept from an earlier row would break the rows
    // that expect none.
    harness::LogRecorder log;
    ASSERT_TRUE(harness::RunStartup());
    const auto preferred = harness::ArgsOf("iaxc_set_preferred_source_udp_port");
    if (c.preferred) {
      EXPECT_EQ(preferred, (std::vector<Args>{{c.preferred}}));
      EXPECT_EQ(
          CallOrder({"iaxc_set_preferred_source_udp_port", "iaxc_initialize"}),
          (std::vector<std::string>{"iaxc_set_preferred_source_udp_port", "iaxc_initialize"}));
    } else {
      EXPECT_TRUE(preferred.empty());
    }
    if (c.told) {
      // This check can fail because nothing was logged at all, hence the guard before messages[0].
      // The opposite check below needs none: it fails only when some message matched, and the text
      // after << is evaluated only on failure.
      EXPECT_TRUE(log.Contains(c.told)) << (log.messages.empty() ? "" : log.messages[0]);
    } else {
      EXPECT_FALSE(log.Contains("port")) << log.messages[0];
    }
    // The next round starts the application again, so its frame has to be gone by then; TearDown
    // would close only the last one.
    harness::CloseFrame();
  }
}

TEST_F(Startup, ExitStopsTheEngineAndReleasesTheLock) {
  ASSERT_TRUE(harness::RunStartup());
  const wxString lock = wxGetHomeDir() + "/kalvane.lock";
  // Shows that the lock is really there while the program runs; without this the check after
  // OnExit would also pass if no lock had ever been made.
  EXPECT_TRUE(wxFileExists(lock));
  // Start-up set the event callback too. Dropping those calls leaves only what OnExit does, so the
  // order below is that of the shutdown.
  fake::clear();
  EXPECT_EQ(wxGetApp().OnExit(), 0);
  EXPECT_FALSE(wxFileExists(lock));
  EXPECT_EQ(CallOrder({"iaxc_set_event_callback", "iaxc_shutdown"}),
            (std::vector<std::string>{"iaxc_set_event_callback", "iaxc_shutdown"}))
      << "no more events, then the engine stops, while the toolkit still runs";
  EXPECT_EQ(fake::callback(), nullptr);
}

TEST_F(Startup, SecondInstanceShowsTheMessageAndLeavesTheFirstAlone) {
  // The child reports through this pipe once it has tried for the lock. The parent's read blocks
  // until then, so RunStartup cannot get to the lock first.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The first instance has to be a process of its own that stays alive, because the lock is held
  // on behalf of a running process.
  const pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    // The first instance: holds the lock until killed.
    wxSingleInstanceChecker checker("kalvane.lock", wxEmptyString);
    const char ok = checker.IsAnotherRunning() ? 'n' : 'y';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    // pause returns after a handled signal, so the loop keeps the child, and with it the lock,
    // until SIGKILL. The child must never fall through into the parent's test code.
    for (;;) pause();
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  EXPECT_FALSE(harness::RunStartup());
  ASSERT_EQ(modals.shown.size(), 1u);
  EXPECT_EQ(modals.shown[0].title, "Startup Error");
  EXPECT_EQ(modals.shown[0].message, "Another instance is already running.");
  EXPECT_TRUE(fake::calls().empty()) << "the engine is not touched";
  EXPECT_EQ(wxGetApp().frame, nullptr);

  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child is still running and the child's id once it
  // has ended.
  EXPECT_EQ(waitpid(first, &status, WNOHANG), 0) << "the first instance still runs";
  // Destroying the checker here, while the first instance still lives, shows that the refused one
  // does not remove a lock file it does not own.
  wxGetApp().instanceChecker.reset();  // the refused instance lets go of nothing
  EXPECT_TRUE(wxFileExists(wxGetHomeDir() + "/kalvane.lock"));
  kill(first, SIGKILL);
  // Waits without WNOHANG, so the killed child is collected and no zombie stays behind for later
  // tests.
  waitpid(first, &status, 0);
  close(ready[0]);
  close(ready[1]);
}

// Tokenising of account texts.
struct SplitCase {
  const char* text;
  std::vector<wxString> tokens;
};
void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << testing::PrintToString(std::string(c.text));
}

class AccountSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(AccountSplit, Tokens) {
  EXPECT_EQ(SplitAccountText(GetParam().text), GetParam().tokens) << GetParam().text;
}

// Both ":" and "@" separate. An empty piece in front of a separator is kept, but nothing is added
// after a final one: "::" gives two empty tokens, not three, and "user:pass@" gives two. Exactly
// three tokens therefore mean that something follows the last separator, and the empty text gives
// none.
INSTANTIATE_TEST_SUITE_P(
    Texts, AccountSplit,
    testing::Values(SplitCase{"user:pass@host", {"user", "pass", "host"}},
                    SplitCase{"user:@host", {"user", "", "host"}},  // empty password
                    SplitCase{":pass@host", {"", "pass", "host"}},  // empty user
                    SplitCase{"user:pass@", {"user", "pass"}},      // trailing at sign
                    SplitCase{"office", {"office"}}, SplitCase{"a:b", {"a", "b"}},
                    SplitCase{"::", {"", ""}}, SplitCase{"@@x", {"", "", "x"}}, SplitCase{"", {}}));

// Registration by name, against the engine double.
struct RegisterCase {
  const char* name;
  const char* text;
  // The arguments of each expected iaxc_register call, in the order user, password, host; empty
  // when nothing may be sent.
  std::vector<Args> registered;
  bool formatError;
};

// Test names and messages show the case, not its bytes (which hold
// pointers and change on every build).
void PrintTo(const RegisterCase& c, std::ostream* os) { *os << c.name; }

class RegisterByName : public testing::TestWithParam<RegisterCase> {
 protected:
  void SetUp() override {
    harness::WriteSettingsFile(
        "[Accounts/office]\nHost=pbx.example\nUsername=alice\nPassword=s3cret\n"
        "[Accounts/a:b@c]\nHost=stored\nUsername=stored\nPassword=stored\n");
    frame = harness::BuildFrame();
    // The test expects an empty field where there is no format error, so any text left from
    // building the frame has to go first.
    frame->SetStatusText("", 0);
    // Comes after BuildFrame, so that only the calls made by RegisterByName itself are compared.
    fake::clear();
  }
  void TearDown() override { harness::CloseFrame(); }
  MyFrame* frame = nullptr;
};

TEST_P(RegisterByName, Registers) {
  const RegisterCase& c = GetParam();
  wxGetApp().RegisterByName(c.text);
  EXPECT_EQ(harness::ArgsOf("iaxc_register"), c.registered) << c.text;
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), c.formatError ? "Register format error" : "")
      << c.text;
}

// "bob:pw@" splits into two tokens and names no stored account, so it is a format error, while the
// empty text is passed over without one. "a:b@c" is both a stored name and a full direct form; the
// stored values would show up as "stored" if the lookup came first.
INSTANTIATE_TEST_SUITE_P(
    Texts, RegisterByName,
    testing::Values(
        RegisterCase{"direct", "bob:pw@host.example", {{"bob", "pw", "host.example"}}, false},
        RegisterCase{"empty_password", "bob:@host", {{"bob", "", "host"}}, false},
        RegisterCase{"leading_colon", ":pw@host", {{"", "pw", "host"}}, false},
        RegisterCase{"trailing_at", "bob:pw@", {}, true},
        RegisterCase{"stored_account", "office", {{"alice", "s3cret", "pbx.example"}}, false},
        RegisterCase{"missing_account", "nowhere", {}, true},
        RegisterCase{"direct_form_wins_over_group", "a:b@c", {{"a", "b", "c"}}, false},
        RegisterCase{"empty", "", {}, false}),
    [](const testing::TestParamInfo<RegisterCase>& instance) { return instance.param.name; });

TEST(RegisterByNameLimits, OverlongPartsAreShortenedToTheEngineBuffers) {
  harness::BuildFrame();
  fake::clear();
  // One byte per character, so the 255 expected below is the same whether counted in characters or
  // in bytes.
  const std::string longUser(300, 'u');
  wxGetApp().RegisterByName(wxString(longUser) + ":p@h");
  const auto registered = harness::ArgsOf("iaxc_register");
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0][0], std::string(255, 'u'));
  // Cutting the user must leave the parts after it alone: the host still arrives whole.
  EXPECT_EQ(registered[0][2], "h");
  harness::CloseFrame();
}

// Saves killed half-way left their temporaries beside the settings and the
// history: the start removes those whose writer is gone, and leaves the one
// of a writer still running.
TEST_F(Startup, LeftOversOfKilledSavesAreRemoved) {
  // Yields a process id whose owner has certainly ended. The waitpid matters as well: until it is
  // collected, an ended child still exists as a zombie and can look alive to a check by id.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const wxString settings = SettingsFile::UserFilePath();
  const wxString folder = wxPathOnly(settings);
  const wxString name = wxFileNameFromPath(settings);
  // The id of the writing process is part of the name, ahead of the six-character ending, which is
  // how a leftover can be matched to its writer. One name is for the settings, the other for the
  // history.
  const wxString stale[] = {
      wxString::Format("%s/.%s.%d.Ab3xYz", folder, name, int(gone)),
      wxString::Format("%s/.%s.history.%d.Q1w2E3", folder, name, int(gone)),
  };
  // The parent of the test program is alive and is not the test itself, so its file stands for a
  // save by another running process.
  const wxString live = wxString::Format("%s/.%s.%d.Zz9yY8", folder, name, int(::getppid()));
  // All three files are dated back by 300 seconds, the live one too, so age alone cannot explain
  // why one stays and two go.
  const wxDateTime old(::time(nullptr) - 300);
  for (const wxString& file : {stale[0], stale[1], live}) {
    // The temporary wxFFile closes at the end of this statement, before SetTimes runs; a later
    // write or flush would make the file new again.
    ASSERT_TRUE(wxFFile(file, "w").Write("half a save")) << file;
    ASSERT_TRUE(wxFileName(file).SetTimes(nullptr, &old, nullptr)) << file;
  }
  ASSERT_TRUE(harness::RunStartup());
  for (const wxString& file : stale) EXPECT_FALSE(wxFileExists(file)) << file;
  EXPECT_TRUE(wxFileExists(live)) << "its writer still runs";
}

}  // namespace
