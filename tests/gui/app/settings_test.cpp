// The settings file: location, permissions, encodings, names, order, and
// what happens to files that do not parse.
#include "app/Settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/utils.h>

#include <memory>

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

class SettingsBrokenFile : public testing::TestWithParam<BrokenFile> {};

TEST_P(SettingsBrokenFile, GivesDefaultsAMessageAndKeepsACopy) {
  const BrokenFile& broken = GetParam();
  harness::WriteSettingsFile(broken.content);
  harness::LogRecorder log;
  {
    Config config = Open();
    // Every sample holds nCalls=5, so reading 2 shows that the default was used and not the
    // damaged file's value.
    EXPECT_EQ(config->Read("/Prefs/nCalls", 2L), 2) << broken.what;
    // Without a write there would be nothing to commit, and the last check needs a new settings
    // file.
    config->Write("/Prefs/Name", "after");
  }
  EXPECT_TRUE(log.Contains(".Kalvane.bak")) << broken.what;
  std::string backup;
  {
    // Opened in binary mode and read to its full length, so the comparison below covers each byte,
    // zeros included.
    wxFFile file(SettingsFile::BackupFilePath(), "rb");
    ASSERT_TRUE(file.IsOpened()) << broken.what;
    backup.resize(static_cast<size_t>(file.Length()));
    file.Read(&backup[0], backup.size());
  }
  EXPECT_EQ(backup, broken.content) << "the copy holds the file as it was";
  EXPECT_EQ(harness::FileMode(SettingsFile::BackupFilePath()), 0600);
  EXPECT_EQ(Open()->Read("/Prefs/Name", ""), "after") << "the program can save again";
}

// The last sample gives its length because it holds a zero byte, where a plain literal would end.
// Its 26 written characters and the literal's own terminator make up the 27.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsBrokenFile,
    testing::Values(BrokenFile{"truncated group header", "[Prefs\nnCalls=5\n"},
                    BrokenFile{"line without equals sign",
                               "[Accounts/home]\nHost=example\ngarbage here\n[Prefs\nnCalls=5\n"},
                    BrokenFile{"not UTF-8 text",
                               std::string("[Prefs]\nnCalls=5\nName=\xff\xfe\x00\x01", 27)}),
    [](const testing::TestParamInfo<BrokenFile>& info) {
      // Test names may hold only letters, digits and underscores, so "not UTF-8 text" becomes
      // not_UTF_8_text. The cast matters because isalnum is undefined for negative char values.
      std::string name = info.param.what;
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(Settings, BrokenFileIsReportedOncePerRun) {
  harness::WriteSettingsFile("[Prefs\nnCalls=5\n");
  harness::LogRecorder log;
  // Both objects are dropped at once and write nothing. The first open logs the problem; the
  // second must not add another message.
  Open();
  Open();
  EXPECT_EQ(log.messages.size(), 1u);
}

}  // namespace
