// The Preferences choice of language: what it lists and shows for each
// stored value, what Save writes, and that start-up builds the window in
// the stored language whatever the locale says.
#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/menu.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/Language.h"
#include "gui/dialogs/dialog_helpers.h"
#include "gui/harness.h"
#include "prefs/PrefsDialog.h"

using namespace dialogs_test;

namespace {

// The locale's variables as they were: choosing a language sets LANGUAGE
// for GTK, and a test sets them on purpose.
class LanguageChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  static constexpr const char* kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(LanguageChoice, ShowsTheStoredLanguage) {
  const struct {
    const char* stored;  // the Language line, or nullptr
    const char* shown;
  } kRows[] = {
      {nullptr, "System default"},
      {"Language=\n", "System default"},
      {"Language=fr\n",
       "Fran\xC3\xA7"
       "ais"},
      {"Language=en\n", "English"},
      {"Language=xx\n", "System default"},
  };
  MyFrame* frame = harness::BuildFrame();
  for (const auto& row : kRows) {
    harness::WriteSettingsFile(std::string("[Accounts/alpha]\nHost=a\n[Prefs]\n") +
                               (row.stored ? row.stored : ""));
    PrefsDialog dialog(frame);
    auto* choice = Control<wxChoice>(&dialog, "Language");
    ASSERT_EQ(choice->GetCount(), 5u);
    EXPECT_EQ(choice->GetString(0), "System default");
    EXPECT_EQ(choice->GetStringSelection(), wxString::FromUTF8(row.shown))
        << (row.stored ? row.stored : "none");
    EXPECT_EQ(ButtonsOf(&dialog, "SaveMisc", "ApplyMisc", "CancelMisc"), kUnchanged);
  }
}

// Save writes the chosen code (System default: empty) and the dialog shows
// it when opened again.
TEST_F(LanguageChoice, SaveWritesTheChosenLanguage) {
  const struct {
    const char* chosen;
    const char* written;
  } kRows[] = {{"Deutsch", "de"},
               {"System default", ""},
               {"Espa\xC3\xB1ol", "es"},
               {"English", "en"},
               {"Fran\xC3\xA7"
                "ais",
                "fr"}};
  harness::WriteSettingsFile("[Accounts/alpha]\nHost=a\n");
  MyFrame* frame = harness::BuildFrame();
  for (const auto& row : kRows) {
    {
      PrefsDialog dialog(frame);
      Choose(&dialog, "Language", wxString::FromUTF8(row.chosen));
      EXPECT_EQ(ButtonsOf(&dialog, "SaveMisc", "ApplyMisc", "CancelMisc"), kChanged) << row.chosen;
      Click(&dialog, "SaveMisc");
    }
    const auto saved = SettingsOnDisk();
    EXPECT_EQ(saved->Read(wxString::FromUTF8(settings::Language.Path()), "unset"), row.written)
        << row.chosen;
    PrefsDialog again(frame);
    EXPECT_EQ(Control<wxChoice>(&again, "Language")->GetStringSelection(),
              wxString::FromUTF8(row.chosen));
  }
}

// The stored choice wins over the locale (the tests run in C.UTF-8).
TEST_F(LanguageChoice, StartUpBuildsTheWindowInTheStoredLanguage) {
  harness::WriteSettingsFile("[Accounts/alpha]\nHost=a\n[Prefs]\nLanguage=fr\n");
  ASSERT_TRUE(harness::RunStartup());
  MyFrame* frame = wxGetApp().frame;
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame->GetMenuBar(), nullptr);
  EXPECT_EQ(frame->GetMenuBar()->GetMenuLabelText(0), "Fichier");
  EXPECT_EQ(wxString(_("Hang Up")), "Raccrocher");
}

// A value the program does not know starts it in the system's language
// and says why.
TEST_F(LanguageChoice, UnknownStoredLanguageStartsInTheSystemLanguageWithAWarning) {
  harness::WriteSettingsFile("[Accounts/alpha]\nHost=a\n[Prefs]\nLanguage=klingon\n");
  harness::LogRecorder log;
  ASSERT_TRUE(harness::RunStartup());
  ASSERT_NE(wxGetApp().frame, nullptr);
  EXPECT_EQ(wxGetApp().frame->GetMenuBar()->GetMenuLabelText(0), "File");
  EXPECT_TRUE(log.Contains("\"klingon\"")) << "no warning about the stored value";
}

// With no choice stored, the language is the locale's, as the C library
// ranks the variables; a language without a catalogue keeps the English.
TEST_F(LanguageChoice, WithNoneStoredTheEnvironmentPicksTheCatalogue) {
  const struct {
    const char* language;  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG; nullptr: unset
    const char* all;
    const char* messages;
    const char* lang;
    const char* loaded;
  } kRows[] = {
      {nullptr, nullptr, nullptr, "de_DE.UTF-8", "de"},
      {nullptr, nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "fr"},
      {nullptr, "es_ES.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", "es"},
      {"fr", nullptr, nullptr, "de_DE.UTF-8", "fr"},
      {nullptr, nullptr, nullptr, "it_IT.UTF-8", ""},
      {nullptr, nullptr, nullptr, "C.UTF-8", ""},
  };
  for (const auto& row : kRows) {
    const std::pair<const char*, const char*> variables[] = {{"LANGUAGE", row.language},
                                                             {"LC_ALL", row.all},
                                                             {"LC_MESSAGES", row.messages},
                                                             {"LANG", row.lang}};
    for (const auto& [name, value] : variables) {
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
    EXPECT_EQ(UseLanguage(""), row.loaded)
        << "LANGUAGE=" << (row.language ? row.language : "")
        << " LC_ALL=" << (row.all ? row.all : "")
        << " LC_MESSAGES=" << (row.messages ? row.messages : "") << " LANG=" << row.lang;
  }
}

}  // namespace
