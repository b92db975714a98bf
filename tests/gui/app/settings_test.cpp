// The settings file: location, permissions, encodings, names, order, and
// what happens to files that do not parse.
#include "app/Settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/utils.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>

#include "app/Preferences.h"
#include "app/SharedSettings.h"
#include "app/Subgroups.h"
#include "gui/harness.h"

namespace {

using Config = std::unique_ptr<wxFileConfig>;
// Hands the caller sole ownership of a newly made object. Pending writes reach the file when it is
// destroyed, so the tests put each writer in its own braces and open again to see what was stored.
Config Open() { return Config(theApp::getConfig()); }

// Moves the object's current path to the given one and leaves it there, so relative reads after
// this call start from that group. Names come back in the order the class enumerates them, without
// any sorting here, which lets the order test judge the class itself.
std::vector<wxString> Groups(wxFileConfig& config, const wxString& path) {
  config.SetPath(path);
  std::vector<wxString> names;
  wxString name;
  long cookie = 0;
  for (bool more = config.GetFirstGroup(name, cookie); more;
       more = config.GetNextGroup(name, cookie)) {
    names.push_back(name);
  }
  return names;
}

// Test names from the rows' descriptions.
template <typename Row>
std::string CaseName(const testing::TestParamInfo<Row>& info) {
  std::string name = info.param.what;
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// The backup holds the file as it was, readable by its owner only.
void ExpectBackupHolds(const std::string& content, const char* what) {
  wxFFile file(SettingsFile::BackupFilePath(), "rb");
  ASSERT_TRUE(file.IsOpened()) << what;
  std::string backup(static_cast<size_t>(file.Length()), '\0');
  if (!backup.empty()) file.Read(&backup[0], backup.size());
  EXPECT_EQ(backup, content) << what << ": the copy holds the file as it was";
  EXPECT_EQ(harness::FileMode(SettingsFile::BackupFilePath()), 0600) << what;
}

TEST(Settings, FileLivesInHomeAsDotKalvane) {
  EXPECT_EQ(harness::SettingsPath(), wxGetHomeDir() + "/.Kalvane");
}

TEST(Settings, FirstRunReadsDefaultsAndWritesNothing) {
  {
    // The braces destroy the object before the file check, so that anything it would write on
    // destruction has been written by then.
    Config config = Open();
    config->SetPath("/Prefs");
    EXPECT_EQ(config->Read("nCalls", 2L), 2);
    EXPECT_EQ(config->Read("Name", "Kalvane User"), "Kalvane User");
    EXPECT_FALSE(config->Exists("XRCDirectory"));
  }
  EXPECT_FALSE(wxFileExists(harness::SettingsPath())) << "reading must not create the file";
}

TEST(Settings, FlagsAndNumbersReadBackAsWritten) {
  {
    Config config = Open();
    config->SetPath("/Prefs");
    config->Write("AGC", true);
    config->Write("EchoCancel", false);
    config->Write("nCalls", 7);
  }
  Config config = Open();
  config->SetPath("/Prefs");
  // The defaults passed here are the opposite of what was stored, so a lost key fails the test:
  // AGC would give 0 instead of 1, and EchoCancel 1 instead of 0.
  EXPECT_EQ(config->Read("AGC", 0L), 1);
  EXPECT_EQ(config->Read("EchoCancel", 1L), 0);
  EXPECT_EQ(config->Read("nCalls", 2L), 7);
}

TEST(Settings, HandEditedValues) {
  harness::WriteSettingsFile("[Prefs]\nAGC=5\nnCalls=lots\nRingTone=$HOME/ring.raw\n");
  Config config = Open();
  config->SetPath("/Prefs");
  EXPECT_NE(config->Read("AGC", 0L), 0) << "any non-zero flag is true";
  EXPECT_EQ(config->Read("nCalls", 2L), 2) << "a number that does not parse gives the default";
  // Environment variables in a value are expanded on reading; the file itself still holds the text
  // $HOME.
  EXPECT_EQ(config->Read("RingTone", ""), wxGetHomeDir() + "/ring.raw");
}

TEST(Settings, CommitCreatesOwnerOnlyFile) {
  { Open()->Write("/Prefs/Name", "Me"); }
  EXPECT_EQ(harness::FileMode(harness::SettingsPath()), 0600);
}

TEST(Settings, CommitNarrowsAWiderFile) {
  harness::WriteSettingsFile("[Prefs]\nName=Me\n");
  // The file has to start out readable by others, or finding 0600 afterwards would prove nothing
  // about the commit.
  ASSERT_EQ(::chmod(harness::SettingsPath().fn_str(), 0644), 0);
  { Open()->Write("/Accounts/home/Password", "secret"); }
  EXPECT_EQ(harness::FileMode(harness::SettingsPath()), 0600);
  // Shows that the commit really replaced the content and did more than change the mode.
  EXPECT_NE(harness::ReadSettingsFile().find("secret"), std::string::npos);
}

TEST(Settings, NamesIgnoreLetterCaseAndKeepTheFirstSpelling) {
  { Open()->Write("/PhoneBook/Bob/Extension", "100"); }
  { Open()->Write("/phonebook/BOB/extension", "200"); }
  // The second write differs in case in all three parts of its path, yet it lands on the first
  // entry: the value is 200 and the only group is still spelled Bob.
  Config config = Open();
  EXPECT_EQ(config->Read("/PhoneBook/bob/Extension", ""), "200");
  EXPECT_EQ(Groups(*config, "/PhoneBook"), std::vector<wxString>{"Bob"});
}

TEST(Settings, SubgroupsEnumerateInCaseInsensitiveOrder) {
  // Written in an order unlike the expected one, with mixed case and numbers.
  for (const char* name : {"Zulu", "alpha", "10", "2", "1", "Beta"}) {
    // The temporary dies at the semicolon, so the six groups are stored by six separate commits.
    Open()->Write(wxString("/Accounts/") + name + "/Host", "h");
  }
  Config config = Open();
  // Names compare as text, so 10 comes before 2, and without regard to case, so alpha comes before
  // Beta. Plain byte order would put Beta and Zulu ahead of alpha.
  const std::vector<wxString> expected{"1", "10", "2", "alpha", "Beta", "Zulu"};
  EXPECT_EQ(Groups(*config, "/Accounts"), expected);
}

TEST(Settings, TwoCommitsInARowAreBothKept) {
  { Open()->Write("/OT/0/Name", "first"); }
  { Open()->Write("/OT/1/Name", "second"); }
  // The second writer must have kept what the first one stored; saving only its own key would lose
  // the first name.
  Config config = Open();
  EXPECT_EQ(config->Read("/OT/0/Name", ""), "first");
  EXPECT_EQ(config->Read("/OT/1/Name", ""), "second");
}

TEST(Settings, AnObjectSeesTheFileAsItWasWhenMade) {
  // This object stays alive across the other one's commit. It keeps the state it loaded, and only
  // an object made afterwards sees the new group.
  Config older = Open();
  { Open()->Write("/Accounts/new/Host", "h"); }
  EXPECT_FALSE(older->HasGroup("/Accounts/new"));
  EXPECT_TRUE(Open()->HasGroup("/Accounts/new"));
}

TEST(Settings, TextIsUtf8) {
  const wxString key = wxString::FromUTF8("/PhoneBook/J\xc3\xbcrgen \xc3\x98ster/Extension");
  { Open()->Write(key, "42"); }
  // The class escapes some characters in names, but the bytes are UTF-8.
  const std::string file = harness::ReadSettingsFile();
  // The two searches start at the non-ASCII letters and leave out the space between the names,
  // since the class may escape it in the file.
  EXPECT_NE(file.find("\xc3\xbcrgen"), std::string::npos);
  EXPECT_NE(file.find("\xc3\x98ster"), std::string::npos);
  EXPECT_EQ(Open()->Read(key, ""), "42");
}

// A file that does not parse: defaults for what was lost, a message, and
// the file as it was kept beside the new one.
struct BrokenFile {
  // Serves as failure text and, once its other characters are turned into underscores, as the
  // test's name; two cases must not reduce to the same name.
  const char* what;
  // A std::string and not a plain pointer, because one case contains a zero byte.
  std::string content;
};
// Test names and messages show the case, not its bytes (which hold
// pointers and change on every build).
void PrintTo(const BrokenFile& c, std::ostream* os) { *os << c.what; }

class SettingsBrokenFile : public testing::TestWithParam<BrokenFile> {};

TEST_P(SettingsBrokenFile, GivesDefaultsAMessageAndKeepsACopy) {
  const BrokenFile& broken = GetParam();
  harness::WriteSettingsFile(broken.content);
  harness::LogRecorder log;
  {
    Config config = Open();
    EXPECT_EQ(config->Read("/Prefs/nCalls", 2L), 2) << broken.what;
    config->Write("/Prefs/Name", "after");
  }
  EXPECT_TRUE(log.Contains(".Kalvane.bak")) << broken.what;
  ExpectBackupHolds(broken.content, broken.what);
  EXPECT_EQ(Open()->Read("/Prefs/Name", ""), "after") << "the program can save again";
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsBrokenFile,
    testing::Values(BrokenFile{"truncated group header", "[Prefs\nnCalls=5\n"},
                    BrokenFile{"line without equals sign",
                               "[Accounts/home]\nHost=example\ngarbage here\n[Prefs\nnCalls=5\n"}),
    CaseName<BrokenFile>);

TEST(Settings, BrokenFileIsReportedOncePerRun) {
  harness::WriteSettingsFile("[Prefs\nnCalls=5\n");
  harness::LogRecorder log;
  // Both objects are dropped at once and write nothing. The first open logs the problem; the
  // second must not add another message.
  Open();
  Open();
  EXPECT_EQ(log.messages.size(), 1u);
}

// A file with bytes that are not UTF-8: what can be read is kept (such lines
// read as Latin-1, lines with NUL bytes dropped), the file is rewritten as
// UTF-8, the original is kept as the backup, and the user is told.
struct ForeignBytes {
  const char* what;
  std::string content;
  const char* key;       // read back after opening
  const char* expected;  // its value, "" when the line is dropped
};
void PrintTo(const ForeignBytes& c, std::ostream* os) { *os << c.what; }

class SettingsForeignBytes : public testing::TestWithParam<ForeignBytes> {};

TEST_P(SettingsForeignBytes, KeepsWhatCanBeReadAndTheOriginal) {
  const ForeignBytes& file = GetParam();
  harness::WriteSettingsFile(file.content);
  harness::LogRecorder log;
  {
    Config config = Open();
    EXPECT_EQ(config->Read("/Accounts/office/Host", ""), "pbx.example") << file.what;
    EXPECT_EQ(config->Read("/Accounts/office/Password", ""), "s3cret") << file.what;
    EXPECT_EQ(config->Read(wxString::FromUTF8(file.key), ""), wxString::FromUTF8(file.expected))
        << file.what;
  }
  EXPECT_TRUE(log.Contains(".Kalvane.bak")) << file.what;
  ExpectBackupHolds(file.content, file.what);
  const std::string now = harness::ReadSettingsFile();
  EXPECT_FALSE(wxString::FromUTF8(now.data(), now.size()).empty()) << "rewritten as UTF-8";
  EXPECT_EQ(now.find('\0'), std::string::npos);
}

// A value with bytes that are no text at all, NUL among them.
const char kNulLine[] = "[Prefs]\nnCalls=5\nName=\xff\xfe\x00\x01\n";
const char kAccount[] = "[Accounts/office]\nHost=pbx.example\nUsername=me\nPassword=s3cret\n";

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsForeignBytes,
    testing::Values(ForeignBytes{"Latin-1 group name",
                                 std::string("[PhoneBook/Jos\xe9]\nExtension=42\n") + kAccount,
                                 "/PhoneBook/Jos\xc3\xa9/Extension", "42"},
                    ForeignBytes{"Latin-1 value",
                                 std::string(kAccount) + "[Prefs]\nName=G\xfcnther\n",
                                 "/Prefs/Name", "G\xc3\xbcnther"},
                    ForeignBytes{"NUL bytes in a line",
                                 std::string(kAccount) + std::string(kNulLine, sizeof kNulLine - 1),
                                 "/Prefs/nCalls", "5"}),
    CaseName<ForeignBytes>);

// Saving never leaves a moment without the file: a watcher looking all the
// time while the program saves again and again never finds it missing.
TEST(Settings, SavingNeverLeavesTheFileMissing) {
  { Open()->Write("/Accounts/office/Host", "pbx.example"); }
  const std::string path(harness::SettingsPath().fn_str());
  std::atomic<bool> stop{false};
  std::atomic<long> looks{0};
  std::atomic<long> missing{0};
  std::thread watcher([&] {
    while (!stop.load()) {
      if (::access(path.c_str(), F_OK) != 0) ++missing;
      ++looks;
    }
  });
  for (int i = 0; i < 300; ++i) Open()->Write("/Prefs/Saves", i);
  stop = true;
  watcher.join();
  EXPECT_GT(looks.load(), 0);
  EXPECT_EQ(missing.load(), 0) << "in " << looks.load() << " looks";
  Config config = Open();
  EXPECT_EQ(config->Read("/Prefs/Saves", 0L), 299);
  EXPECT_EQ(config->Read("/Accounts/office/Host", ""), "pbx.example");
}

// A settings file that is a symbolic link stays one: the save goes to the
// file the link leads to, which stays owner-only.
struct Link {
  const char* what;
  const char* target;       // relative to HOME
  const char* linkContent;  // what ~/.Kalvane points to ("": the target's full path)
  const char* middle;       // another link on the way, or ""
};
void PrintTo(const Link& c, std::ostream* os) { *os << c.what; }

class SettingsLink : public testing::TestWithParam<Link> {};

TEST_P(SettingsLink, SavesThroughTheLink) {
  const Link& link = GetParam();
  const wxString home = wxGetHomeDir();
  ASSERT_TRUE(wxMkdir(home + "/dotfiles"));
  const std::string target(wxString(home + "/" + link.target).fn_str());
  {
    wxFFile file(target, "wb");
    file.Write(std::string("[Prefs]\nName=Before\n"));
  }
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  if (*link.middle) {
    ASSERT_EQ(::symlink(link.target, wxString(home + "/" + link.middle).fn_str()), 0);
  }
  const std::string settings(harness::SettingsPath().fn_str());
  const std::string pointsTo = *link.linkContent ? link.linkContent : target;
  ASSERT_EQ(::symlink(pointsTo.c_str(), settings.c_str()), 0);

  EXPECT_EQ(Open()->Read("/Prefs/Name", ""), "Before") << link.what;
  { Open()->Write("/Prefs/Name", "After"); }
  struct stat st;
  ASSERT_EQ(::lstat(settings.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << link.what << ": the link was replaced";
  wxFFile file(target, "rb");
  wxString content;
  file.ReadAll(&content);
  EXPECT_TRUE(content.Contains("Name=After")) << link.what << ": " << content;
  EXPECT_EQ(harness::FileMode(wxString::FromUTF8(target)), 0600) << link.what;
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsLink,
                         testing::Values(Link{"absolute", "dotfiles/kalvane", "", ""},
                                         Link{"relative", "dotfiles/kalvane", "dotfiles/kalvane",
                                              ""},
                                         Link{"link to a link", "dotfiles/kalvane", "via", "via"}),
                         CaseName<Link>);

// A file its owner made read-only is kept as it is; the user is told once.
TEST(Settings, ReadOnlyFileIsKeptAndTheUserTold) {
  const std::string before = "[Prefs]\nName=Kept\n";
  harness::WriteSettingsFile(before);
  ASSERT_EQ(::chmod(harness::SettingsPath().fn_str(), 0400), 0);
  harness::LogRecorder log;
  { Open()->Write("/Prefs/Name", "Changed"); }
  { Open()->Write("/Prefs/Number", "55"); }
  EXPECT_EQ(harness::ReadSettingsFile(), before);
  EXPECT_EQ(harness::FileMode(harness::SettingsPath()), 0400);
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_TRUE(log.Contains("read-only"));
}

// The shared copy is read-only: nothing can write through it or leave it on
// another path; every write goes to the file, and the next read of the copy
// and of the model has it, also when the file keeps its size.
TEST(Settings, SharedCopyIsReadOnlyAndFollowsEveryWrite) {
  static_assert(std::is_const_v<decltype(SharedSettings())::element_type>,
                "the shared copy must not be writable");
  harness::WriteSettingsFile("[Prefs]\nName=Anna\n[Accounts/home]\nHost=h\n");
  const struct {
    const char* what;
    std::function<void()> write;
    const char* key;
    const char* expected;
  } cases[] = {
      {"a new entry", [] { Open()->Write("/PhoneBook/Bob/Extension", "100"); },
       "/PhoneBook/Bob/Extension", "100"},
      {"a value of the same length", [] { Open()->Write("/Prefs/Name", "Bert"); }, "/Prefs/Name",
       "Bert"},
      {"a deleted group", [] { Open()->DeleteGroup("/PhoneBook/Bob"); }, "/PhoneBook/Bob/Extension",
       ""},
      {"a save through the model", [] { prefs::SaveOne(settings::Name, wxString("Cleo")); },
       "/Prefs/Name", "Cleo"},
  };
  for (const auto& c : cases) {
    const auto before = SharedSettings();
    c.write();
    const auto after = SharedSettings();
    EXPECT_EQ(after->Read(c.key, wxString()), c.expected) << c.what;
    EXPECT_EQ(before->Read("/Accounts/home/Host", wxString()), "h")
        << c.what << ": a copy held stays readable";
    EXPECT_EQ(prefs::Current().Text(settings::Name), after->Read("/Prefs/Name", wxString()))
        << c.what << ": the model reads what the file has";
  }

  // Unchanged, the copy is handed out again without reading the file.
  const auto first = SharedSettings();
  const int reads = SettingsFile::Reads();
  EXPECT_EQ(SharedSettings(), first);
  EXPECT_EQ(SettingsFile::Reads(), reads);
  // Enumerating groups leaves it at the root.
  EXPECT_EQ(Subgroups(*first, "/Accounts"), wxArrayString(1, "home"));
  EXPECT_EQ(first->GetPath(), "");
}

}  // namespace
