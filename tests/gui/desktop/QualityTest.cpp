// The call list's Quality column and tooltip figures fed by NETSTAT reports.
#include <gtest/gtest.h>
#include <wx/imaglist.h>

#include <set>

#include "calls/CallList.h"
#include "calls/RowBadges.h"
#include "desktop/Quality.h"
#include "gui/harness.h"
#include "tests/gui/calls/CallStates.h"
#include "tests/gui/desktop/Netstats.h"

namespace {

class QualityColumn : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    wxGetApp().nCalls = 2;
    frame_ = harness::BuildFrame();
    list_ = frame_->calls;
    ASSERT_NE(list_, nullptr);
  }
  void TearDown() override { harness::CloseFrame(); }

  void Netstat(const iaxc_ev_netstats& n) {
    iaxc_event e{};
    e.type = IAXC_EVENT_NETSTAT;
    e.ev.netstats = n;
    frame_->HandleIAXEvent(&e);
  }
  void State(int call, int state) {
    iaxc_event e{};
    e.type = IAXC_EVENT_STATE;
    e.ev.call = call_states::Make(call, state, IAXC_FORMAT_ULAW, "200", "Bob");
    frame_->HandleIAXEvent(&e);
  }
  // What the user is told of a row's quality: the word a screen reader
  // reads, the same as the bars drawn in the cell, which holds no word.
  wxString Mark(int row) {
    static const char* const kWords[] = {"", "poor", "fair", "good"};
    const int bars = list_->BarsOfRow(row);
    EXPECT_EQ(list_->SpokenText(row, 3), kWords[bars]) << "row " << row;
    EXPECT_EQ(list_->GetItemText(row, 3), "") << "row " << row;
    wxListItem cell;
    cell.SetId(row);
    cell.SetColumn(3);
    cell.SetMask(wxLIST_MASK_IMAGE);
    EXPECT_TRUE(list_->GetItem(cell));
    const int index = calls::ImageIndex(list_->BadgesOfRow(row), bars);
    EXPECT_EQ(cell.GetImage(), index ? index : -1) << "row " << row;
    return list_->SpokenText(row, 3);
  }
  wxString Status() { return frame_->GetStatusBar()->GetStatusText(0); }

  MyFrame* frame_ = nullptr;
  CallList* list_ = nullptr;
};

TEST_F(QualityColumn, MarksFollowReportsAndPoorIsToldOnce) {
  using namespace call_states;
  State(1, A | C | S);
  Netstat(Stats(0, 10, 0, 100, 0));  // a free row takes no mark
  EXPECT_EQ(Mark(0), "");
  Netstat(Stats(1, 10, 1, 100, 0));
  EXPECT_EQ(Mark(1), "good");
  EXPECT_EQ(list_->BarsOfRow(1), 3);
  EXPECT_EQ(Status(), "");

  Netstat(Stats(1, 40, 5, 970, 30));
  EXPECT_EQ(Mark(1), "fair");
  EXPECT_EQ(list_->BarsOfRow(1), 2);

  Netstat(Stats(1, 10, 1, 180, 20));
  EXPECT_EQ(Mark(1), "poor");
  EXPECT_EQ(list_->BarsOfRow(1), 1);
  EXPECT_TRUE(Status().Contains("Call 2 sounds poor")) << Status();
  EXPECT_TRUE(Status().Contains("loss 10.0 %")) << Status();
  EXPECT_TRUE(list_->QualityOf(1).mark == QualityMark::Poor);

  frame_->SetStatusText("", 0);
  Netstat(Stats(1, 10, 1, 270, 30));  // still poor: not told again
  EXPECT_EQ(Status(), "");

  Netstat(Stats(1, 10, 0, 0, 0));  // a report without voice keeps the mark
  EXPECT_EQ(Mark(1), "poor");

  State(1, 0);  // the call ends: its mark goes
  EXPECT_EQ(Mark(1), "");
  EXPECT_EQ(list_->BarsOfRow(1), 0);
  EXPECT_TRUE(list_->QualityOf(1).mark == QualityMark::Unknown);
}

// Every combination of badges and bars has an image of its own.
TEST(QualityImages, EveryBadgeAndBarsCombinationHasItsOwnImage) {
  std::set<int> seen;
  for (int badges = 0; badges < 4; ++badges)
    for (int bars = 0; bars <= calls::kMaxBars; ++bars)
      EXPECT_TRUE(seen.insert(calls::ImageIndex(badges, bars)).second) << badges << " " << bars;
  EXPECT_EQ(calls::ImageIndex(0, 0), 0);
  const auto images = calls::MakeBadgeImages(12, 1.0);
  EXPECT_EQ(images->GetImageCount(), static_cast<int>(seen.size()));
  EXPECT_EQ(*seen.rbegin(), images->GetImageCount() - 1);
  // Without colour too: more bars, more ink (drawn large, where the
  // outlines of the empty bars weigh little).
  const auto large = calls::MakeBadgeImages(48, 1.0);
  long before = -1;
  for (int bars = 0; bars <= calls::kMaxBars; ++bars) {
    const wxImage image = large->GetBitmap(calls::ImageIndex(0, bars)).ConvertToImage();
    ASSERT_TRUE(image.HasAlpha());
    long drawn = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
      for (int x = 0; x < image.GetWidth(); ++x) drawn += image.GetAlpha(x, y);
    EXPECT_GT(drawn, before) << bars << " bars";
    before = drawn;
  }
}

}  // namespace
