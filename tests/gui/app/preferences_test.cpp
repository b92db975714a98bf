// The settings model on a real settings file: what it reads, what Apply and
// Save leave in force and on disk, that a change by another writer of the
// file is followed without losing what this run applied, and that each
// commit is announced once with its rows.
#include "app/Preferences.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Settings.h"
#include "gui/harness.h"

namespace {

using settings::Setting;

struct ReadCase {
  const char* name;
  std::string file;
  const Setting* row;
  wxString text;  // for a text row
  long number;    // for a flag or number row
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class PreferencesRead : public testing::TestWithParam<ReadCase> {};

TEST_P(PreferencesRead, TheFileOrTheDefault) {
  const ReadCase& c = GetParam();
  harness::WriteSettingsFile(c.file);
  prefs::Load();
  if (c.row->kind == settings::Kind::Text)
    EXPECT_EQ(prefs::Current().Text(*c.row), c.text);
  else
    EXPECT_EQ(prefs::Current().Number(*c.row), c.number);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PreferencesRead,
    testing::Values(
        ReadCase{"name_default", "", &settings::Name, "Kalvane User", 0},
        ReadCase{"name_stored", "[Prefs]\nName=Front Desk\n", &settings::Name, "Front Desk", 0},
        ReadCase{"direct_calls_off_by_default", "", &settings::AcceptDirectCalls, "", 0},
        ReadCase{"direct_calls_stored", "[Prefs]\nAcceptDirectCalls=1\n",
                 &settings::AcceptDirectCalls, "", 1},
        ReadCase{"preferred_default_gsm", "", &settings::Preferred, "", IAXC_FORMAT_GSM},
        ReadCase{"speex_tune_group", "[Codecs/SpeexTune]\nSPXBitrate=-1\n", &settings::SPXBitrate,
                 "", -1},
        // The speaker pair defaults to the normal pair as read, and stays
        // its own once stored (even empty).
        ReadCase{"speaker_input_from_input", "[Prefs]\nInput Device=Mic A\n",
                 &settings::SpeakerInputDevice, "Mic A", 0},
        ReadCase{"speaker_input_stored_empty",
                 "[Prefs]\nInput Device=Mic A\nSpeaker Input Device=\n",
                 &settings::SpeakerInputDevice, "", 0},
        ReadCase{"keys_ignore_case", "[prefs]\nnumber=123\n", &settings::Number, "123", 0}),
    [](const testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

TEST(Preferences, ApplyKeepsTheFileSaveWritesItAndBothAreInForce) {
  harness::WriteSettingsFile("[Prefs]\nName=Old\n");
  prefs::Load();
  Preferences edited = prefs::Current();
  edited.Set(settings::Name, "Applied");
  prefs::CommitRows(edited, {settings::Name}, prefs::Commit::Apply);
  EXPECT_EQ(prefs::Current().Text(settings::Name), "Applied");
  EXPECT_EQ(OpenSettings()->Read("/Prefs/Name", ""), "Old");

  edited.Set(settings::Name, "Saved");
  prefs::CommitRows(edited, {settings::Name}, prefs::Commit::Save);
  EXPECT_EQ(prefs::Current().Text(settings::Name), "Saved");
  EXPECT_EQ(OpenSettings()->Read("/Prefs/Name", ""), "Saved");
  // Only the committed rows are written.
  EXPECT_FALSE(OpenSettings()->HasEntry("/Prefs/Number"));
}

TEST(Preferences, AnotherWriterIsFollowedAndWhatThisRunAppliedStays) {
  harness::WriteSettingsFile("[Prefs]\nName=Old\nUseSkin=compact\n");
  prefs::Load();
  prefs::ApplyOne(settings::Name, wxString("Applied"));
  {
    // As the Phone Book or the accounts write the file.
    auto config = OpenSettings();
    config->Write("/Prefs/UseSkin", "micro");
    config->Write("/Prefs/Name", "Written");
  }
  EXPECT_EQ(prefs::Current().Text(settings::UseSkin), "micro");
  EXPECT_EQ(prefs::Current().Text(settings::Name), "Applied");
}

TEST(Preferences, EachCommitIsAnnouncedOnceWithItsRows) {
  harness::WriteSettingsFile("");
  prefs::Load();
  std::vector<std::vector<std::string>> told;
  std::vector<wxString> names;
  auto listening =
      std::make_unique<prefs::Listening>([&](const Preferences& now, const prefs::Change& change) {
        std::vector<std::string> keys;
        for (const Setting& row : change.rows) keys.push_back(row.key);
        told.push_back(keys);
        names.push_back(now.Text(settings::Name));
      });
  Preferences edited = prefs::Current();
  edited.Set(settings::Name, "A");
  edited.Set(settings::Number, "1");
  prefs::CommitRows(edited, {settings::Name, settings::Number}, prefs::Commit::Apply);
  prefs::CommitRows(edited, {settings::AGC}, prefs::Commit::Save);
  listening.reset();
  prefs::CommitRows(edited, {settings::CN}, prefs::Commit::Apply);
  EXPECT_EQ(told, (std::vector<std::vector<std::string>>{{"Name", "Number"}, {"AGC"}}));
  EXPECT_EQ(names, (std::vector<wxString>{"A", "A"})) << "listeners see the committed values";
}

TEST(Preferences, AListenerThatStopsAnotherWhileToldDoesNotCallIt) {
  harness::WriteSettingsFile("");
  int secondCalls = 0;
  std::unique_ptr<prefs::Listening> second;
  prefs::Listening first([&](const Preferences&, const prefs::Change&) { second.reset(); });
  second = std::make_unique<prefs::Listening>(
      [&](const Preferences&, const prefs::Change&) { ++secondCalls; });
  prefs::ApplyOne(settings::CN, true);
  EXPECT_EQ(secondCalls, 0);
}

}  // namespace
