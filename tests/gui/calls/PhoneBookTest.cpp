// The Phone Book on a real settings file: looking a caller up, and learning
// callers without ever touching an entry the user made.
#include <gtest/gtest.h>
#include <wx/fileconf.h>
#include <wx/filename.h>

#include <optional>

#include "calls/PhoneBookEntry.h"
#include "calls/PhoneBookLearning.h"

namespace {

// A settings file of its own, removed afterwards.
class SettingsFile {
 public:
  SettingsFile()
      : path_(wxFileName::CreateTempFileName("kalvane-phonebook")),
        config_(wxEmptyString, wxEmptyString, path_) {}
  ~SettingsFile() { wxRemoveFile(path_); }
  wxFileConfig& config() { return config_; }

 private:
  // Declared before config_, since members are built in declaration order and config_ opens the
  // file that path_ names.
  wxString path_;
  wxFileConfig config_;
};

TEST(FindPhoneBookEntry, FoundNotFoundAndLetterCase) {
  SettingsFile file;
  wxFileConfig& config = file.config();
  // John also stands under the learned names and the accounts, and 0000000001 only under the
  // learned names, so a lookup that strays outside /PhoneBook shows up in the cases below. No
  // Number has a ring tone but no Extension key: it is still found, with an empty extension.
  config.Write("/PhoneBook/John/Extension", "100");
  config.Write("/PhoneBook/Tone Caller/Extension", "300");
  config.Write("/PhoneBook/Tone Caller/RingTone", "/tmp/bell.wav");
  config.Write("/PhoneBook/No Number/RingTone", "/tmp/chime.wav");
  config.Write("/PhoneBookLearned/0000000001/Name", "John");
  config.Write("/Accounts/John/Host", "pbx");
  struct Case {
    const char* name;
    bool found;
    const char* extension;
    const char* ringTone;
  };
  const Case cases[] = {
      {"John", true, "100", ""},
      {"Tone Caller", true, "300", "/tmp/bell.wav"},
      {"No Number", true, "", "/tmp/chime.wav"},
      {"john", true, "100", ""},  // names match without regard to letter case
      {"TONE CALLER", true, "300", "/tmp/bell.wav"},
      {"Jane", false, "", ""},
      {"Joh", false, "", ""},
      {"", false, "", ""},
      {".", false, "", ""},
      {"..", false, "", ""},
      {"../Accounts/John", false, "", ""},  // never another group
      {"John/Extension", false, "", ""},
      {"0000000001", false, "", ""},
  };
  for (const Case& c : cases) {
    const std::optional<PhoneBookEntry> entry = FindPhoneBookEntry(config, c.name);
    ASSERT_EQ(entry.has_value(), c.found) << c.name;
    // The assertion above has already matched the absence with the case, so only found entries are
    // read below.
    if (!entry) continue;
    // The name comes back as it was asked for: "john" finds the group John, yet the entry says
    // "john".
    EXPECT_EQ(entry->name, c.name);
    EXPECT_EQ(entry->extension, c.extension) << c.name;
    EXPECT_EQ(entry->ringTone, c.ringTone) << c.name;
  }
}

TEST(PhoneBookLearning, AtMostTheCapNeverAUserEntry) {
  const wxString path = wxFileName::CreateTempFileName("kalvane-learn");
  wxFileConfig config(wxEmptyString, wxEmptyString, path);
  config.Write("/PhoneBook/John/Extension", "100");
  // 150 callers more than the cap, so learning has to drop old entries while the loop is still
  // running.
  const long callers = static_cast<long>(kMaxLearned) + 150;
  for (long i = 0; i < callers; ++i) {
    const wxString name = wxString::Format("Caller %ld", i);
    EXPECT_TRUE(LearnCaller(config, name, wxString::Format("%ld", 5000 + i), false)) << i;
    // Caller 3 was learned with 5003; the different number is what marks the entry as edited by
    // the user.
    if (i == 10) config.Write("/PhoneBook/Caller 3/Extension", "999");  // the user's now
  }
  EXPECT_FALSE(LearnCaller(config, "John", "666", false));
  // The plain digits in the loop are learned, while "1@h" is turned down.
  EXPECT_FALSE(LearnCaller(config, "Caller 2000", "1@h", false));
  EXPECT_EQ(config.Read("/PhoneBook/John/Extension", ""), "100");
  EXPECT_EQ(config.Read("/PhoneBook/Caller 3/Extension", ""), "999") << "edited: kept";
  EXPECT_FALSE(config.HasGroup("/PhoneBook/Caller 0")) << "the oldest learned went";
  EXPECT_TRUE(config.HasGroup(wxString::Format("/PhoneBook/Caller %ld", callers - 1)));
  // GetNumberOfGroups counts only the direct subgroups of the current path, so the path is set
  // before each count.
  config.SetPath("/PhoneBookLearned");
  EXPECT_EQ(config.GetNumberOfGroups(), kMaxLearned);
  config.SetPath("/PhoneBook");
  EXPECT_EQ(config.GetNumberOfGroups(), kMaxLearned + 2) << "John, the edited one, the learned";
  wxRemoveFile(path);
}

}  // namespace
