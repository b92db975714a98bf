// The help book's contents and index in each language: every entry the
// catalogue translates is named in the language, the index is in the
// language's alphabetical order, and the book's title follows too.
#include <gtest/gtest.h>
#include <wx/html/helpctrl.h>

#include "app/Language.h"
#include "gui/harness.h"

namespace {

class HelpIndex : public ::testing::TestWithParam<const char*> {};

TEST_P(HelpIndex, EntriesAndTitleFollowTheLanguage) {
  const std::string language = GetParam();
  ASSERT_EQ(UseLanguage(language), language);
  MyFrame* frame = harness::BuildFrame();
  ASSERT_NE(frame->helpController, nullptr);
  wxHtmlHelpData& data = *frame->helpController->GetHelpData();
  ASSERT_EQ(data.GetBookRecArray().size(), 1u) << "the help book was not found";
  EXPECT_EQ(data.GetBookRecArray()[0].GetTitle(), wxGetTranslation("Kalvane Help"));
  EXPECT_NE(data.GetBookRecArray()[0].GetTitle(), "Kalvane Help");

  // Each entry is named as the catalogue names its English original.
  const struct {
    const char* english;
    bool inIndex;
  } kEntries[] = {{"Accounts", true},     {"Transfer", true},
                  {"Missed calls", true}, {"Placing and taking calls", false},
                  {"Problems", false},    {"Networks, NAT and firewalls", false}};
  for (const auto& entry : kEntries) {
    const wxHtmlHelpDataItems& items =
        entry.inIndex ? data.GetIndexArray() : data.GetContentsArray();
    const wxString wanted = wxGetTranslation(entry.english);
    ASSERT_NE(wanted, entry.english) << entry.english << " has no " << language << " translation";
    bool found = false, english = false;
    for (size_t i = 0; i < items.size(); ++i) {
      found = found || items[i].name == wanted;
      english = english || items[i].name == entry.english;
    }
    EXPECT_TRUE(found) << language << ": no entry '" << wanted << "'";
    EXPECT_FALSE(english) << language << ": the entry '" << entry.english << "' is still English";
  }
  const wxHtmlHelpDataItems& index = data.GetIndexArray();
  ASSERT_GT(index.size(), 20u);
  for (size_t i = 1; i < index.size(); ++i)
    EXPECT_LE(index[i - 1].name.CmpNoCase(index[i].name), 0)
        << language << ": '" << index[i - 1].name << "' before '" << index[i].name << "'";
  harness::CloseFrame();
}

INSTANTIATE_TEST_SUITE_P(Languages, HelpIndex, ::testing::Values("de", "fr", "es"));

}  // namespace
