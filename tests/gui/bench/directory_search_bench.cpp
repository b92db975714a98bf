// Phone Book search figures: opening the Directory over a large phone book
// from the settings file, then each keystroke of typing into its search
// field until the list has painted. Prints figures; asserts only that it ran.
//   with-display.sh directory_search_bench
// PHONEBOOK_ENTRIES (default 100000) sets the size.
#include <gtest/gtest.h>
#include <wx/listctrl.h>
#include <wx/srchctrl.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "directory/DirectoryDialog.h"
#include "gui/harness.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

TEST(DirectorySearchBench, KeystrokesOverALargePhoneBook) {
  const char* size = std::getenv("PHONEBOOK_ENTRIES");
  const long entries = size && *size ? std::strtol(size, nullptr, 10) : 100000;
  std::string file;
  file.reserve(static_cast<size_t>(entries) * 56);
  char line[128];
  for (long i = 0; i < entries; ++i) {
    std::snprintf(line, sizeof line, "[PhoneBook/Person %07ld Smith]\nExtension=%ld\n", i,
                  100000 + i * 7);
    file += line;
  }
  harness::WriteSettingsFile(file);
  MyFrame* frame = harness::BuildFrame();
  ASSERT_NE(frame, nullptr);

  const auto open0 = Clock::now();
  DirectoryDialog dialog(frame);
  dialog.wxDialog::Show();
  wxListCtrl* list = dynamic_cast<wxListCtrl*>(dialog.FindWindow(XRCID("PhoneList")));
  wxSearchCtrl* search = dynamic_cast<wxSearchCtrl*>(dialog.FindWindow(XRCID("PhoneSearch")));
  ASSERT_TRUE(list && search);
  list->Update();
  std::printf("%ld entries: Directory loaded and shown in %.0f ms, %d rows\n", entries, Ms(open0),
              list->GetItemCount());

  // Typing a name, taking it back, then a number; each keystroke's filter
  // and the list's paint.
  std::vector<std::string> typed;
  for (const char* word_text : {"person 00012", "smith"}) {
    const std::string word = word_text;
    for (size_t k = 1; k <= word.size(); ++k) typed.push_back(word.substr(0, k));
    for (size_t k = word.size(); k-- > 0;) typed.push_back(word.substr(0, k));
  }
  for (const char* number_text : {"1234", "99"}) {
    const std::string number = number_text;
    for (size_t k = 1; k <= number.size(); ++k) typed.push_back(number.substr(0, k));
  }
  std::vector<double> ms;
  for (const std::string& text : typed) {
    const auto t0 = Clock::now();
    search->SetValue(text);
    list->Update();
    ms.push_back(Ms(t0));
  }
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  std::printf("%zu keystrokes: median %.2f ms, worst %.2f ms (\"%s\" shows %d rows)\n", ms.size(),
              sorted[sorted.size() / 2], sorted.back(), typed.back().c_str(), list->GetItemCount());
  EXPECT_EQ(ms.size(), typed.size());
}

}  // namespace
