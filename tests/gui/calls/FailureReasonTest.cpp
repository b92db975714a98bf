// The reason a refused call gives stays whole where the row is too narrow
// for it: the row's tooltip and the text a screen reader reads of the row
// hold all of it, in every layout; where the layout has room the row shows
// it whole.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "calls/CallList.h"
#include "calls/RowBadges.h"
#include "gui/harness.h"
#include "tests/gui/calls/CallStates.h"

namespace {

using namespace call_states;

// What the engine says of a refusal with a long text of the server's own.
const char kRefusal[] =
    "Call to 600 at 127.0.0.1:4569 rejected: Unable to negotiate codec; this server takes only "
    "u-law and a-law for calls from the public network";

// The accessible name of row `row` of the list, as a screen reader gets it.
std::string AccessibleRow(wxWindow* rows, int row) {
  AtkObject* table = gtk_widget_get_accessible(rows->GetHandle());
  if (!table || row >= atk_object_get_n_accessible_children(table)) return {};
  AtkObject* child = atk_object_ref_accessible_child(table, row);
  const char* name = child ? atk_object_get_name(child) : nullptr;
  std::string text = name ? name : "";
  if (child) g_object_unref(child);
  return text;
}

class FailureReason : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    fake::reset();
    wxGetApp().nCalls = 2;
    harness::WriteSettingsFile(std::string("[Prefs]\nUseSkin=") + GetParam() + "\n");
    frame_ = harness::BuildFrame();
    ASSERT_NE(frame_->calls, nullptr);
    frame_->AllowG722 = frame_->AllowSpeexWB = frame_->AllowOpus = false;  // GSM only
    frame_->Show();
    frame_->Raise();
    harness::Pump();
  }
  void TearDown() override { harness::CloseFrame(); }

  void State(int flags, const char* remote = "", const char* name = "") {
    iaxc_event e{};
    e.type = IAXC_EVENT_STATE;
    e.ev.call = Make(0, flags, 0, remote, name);
    frame_->HandleIAXEvent(&e);
  }
  void Text(const char* message) {
    iaxc_event e{};
    e.type = IAXC_EVENT_TEXT;
    e.ev.text.type = IAXC_TEXT_TYPE_STATUS;
    e.ev.text.callNo = 0;
    std::strncpy(e.ev.text.message, message, sizeof e.ev.text.message - 1);
    frame_->HandleIAXEvent(&e);
  }
  // The window of the list that draws the rows (and gets their mouse).
  wxWindow* Rows() {
    CallList* list = frame_->calls;
    for (wxWindow* child : list->GetChildren()) {
      wxRect rect;
      list->GetItemRect(0, rect);
      const wxPoint inChild =
          child->ScreenToClient(list->ClientToScreen(rect.GetPosition() + wxPoint(4, 4)));
      if (wxRect(child->GetClientSize()).Contains(inChild)) return child;
    }
    return nullptr;
  }
  // The pointer rests on row 0's Remote cell; the tooltip it gets.
  wxString TipOverRow() {
    CallList* list = frame_->calls;
    wxRect rect;
    list->GetItemRect(0, rect);
    const int x = list->GetColumnWidth(0) + list->GetColumnWidth(1) + 20;
    const wxPoint at = list->ClientToScreen(wxPoint(x, rect.y + rect.height / 2));
    wxWindow* rows = Rows();
    if (!rows) return "(no row window)";
    for (int dx : {0, 2, 4}) {
      sim_.MouseMove(at + wxPoint(dx, 0));
      harness::PumpUntil([] { return false; }, 100);
    }
    return rows->GetToolTipText();
  }

  MyFrame* frame_ = nullptr;
  wxUIActionSimulator sim_;
};

TEST_P(FailureReason, TheWholeReasonIsInTheRowsTooltipAndItsScreenReaderText) {
  const std::string layout = GetParam();
  CallList* list = frame_->calls;
  State(A | O | S, "600", "127.0.0.1:4569/600");
  Text(kRefusal);
  State(S);
  harness::Pump();
  const wxString why = list->GetItemText(0, 2);
  ASSERT_TRUE(why.Contains("Allow u-law or a-law")) << layout << ": " << why;
  ASSERT_TRUE(why.Contains("u-law and a-law for calls from the public network"))
      << layout << ": the server's words are kept whole: " << why;
  EXPECT_EQ(list->GetItemText(0, 1), "rejected") << layout;

  const wxString tip = TipOverRow();
  EXPECT_TRUE(tip.Contains(why)) << layout << ": the tooltip is '" << tip << "'";
  EXPECT_TRUE(tip.Contains("rejected")) << layout << ": the tooltip says what happened: " << tip;

  const std::string spoken = AccessibleRow(Rows(), 0);
  EXPECT_NE(spoken.find(std::string(why.utf8_str())), std::string::npos)
      << layout << ": the row reads '" << spoken << "'";
  EXPECT_NE(spoken.find("rejected"), std::string::npos) << layout << ": " << spoken;

  // Over the free row below, no tooltip of the refused call.
  wxRect second;
  list->GetItemRect(1, second);
  sim_.MouseMove(list->ClientToScreen(second.GetPosition() + wxPoint(60, second.height / 2)));
  harness::PumpUntil([] { return false; }, 100);
  sim_.MouseMove(list->ClientToScreen(second.GetPosition() + wxPoint(62, second.height / 2)));
  harness::PumpUntil([] { return false; }, 100);
  EXPECT_FALSE(Rows()->GetToolTipText().Contains(why)) << layout << ": row 2 is free";

  // Where the window has room, the row shows the reason whole.
  frame_->SetSize(wxSize(list->GetTextExtent(why).x + 400, frame_->GetSize().y));
  harness::PumpUntil([] { return false; }, 200);
  EXPECT_GE(list->GetColumnWidth(2), list->GetTextExtent(why).x + 8)
      << layout << ": a window " << frame_->GetSize().x << " wide still cuts the reason";
  if (const char* dir = std::getenv("KALVANE_E2E_SCREENSHOTS")) {
    const std::string command =
        "import -window root '" + std::string(dir) + "/failure-" + layout + ".png'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FailureReason,
                         ::testing::Values("default", "compact", "logo", "micro"));

TEST_P(FailureReason, AWidebandEncryptedCallShowsItsBadgesAndItsWholeTextInTheTooltip) {
  const std::string layout = GetParam();
  CallList* list = frame_->calls;
  iaxc_event e{};
  e.type = IAXC_EVENT_STATE;
  e.ev.call = Make(0, A | O | C | S | IAXC_CALL_STATE_ENCRYPTED, IAXC_FORMAT_G722, "600",
                   "127.0.0.1:4569/600");
  frame_->HandleIAXEvent(&e);
  iaxc_event n{};
  n.type = IAXC_EVENT_NETSTAT;
  n.ev.netstats.callNo = 0;
  n.ev.netstats.rtt = 42;
  n.ev.netstats.local.packets = 100;
  n.ev.netstats.local.jitter = 7;
  frame_->HandleIAXEvent(&n);
  harness::Pump();

  EXPECT_EQ(list->BadgesOfRow(0), calls::kBadgeWideband | calls::kBadgeEncrypted) << layout;
  wxListItem cell;
  cell.SetId(0);
  cell.SetColumn(3);
  cell.SetMask(wxLIST_MASK_IMAGE | wxLIST_MASK_TEXT);
  ASSERT_TRUE(list->GetItem(cell));
  EXPECT_EQ(list->BarsOfRow(0), 3) << layout << ": good quality, all bars";
  EXPECT_EQ(cell.GetImage(),
            calls::ImageIndex(calls::kBadgeWideband | calls::kBadgeEncrypted, list->BarsOfRow(0)))
      << layout;
  EXPECT_EQ(list->SpokenText(0, 3), "good") << layout << ": the quality mark beside the badges";
  // The badges and the mark fit their column, and every column the list.
  int imageWidth = 0, imageHeight = 0;
  list->GetImageList(wxIMAGE_LIST_SMALL)->GetSize(0, imageWidth, imageHeight);
  EXPECT_GE(list->GetColumnWidth(3), imageWidth + list->GetTextExtent(cell.GetText()).x) << layout;
  EXPECT_TRUE(cell.GetText().empty()) << layout << ": bars instead of the word";
  int columns = 0;
  for (int i = 0; i < list->GetColumnCount(); ++i) columns += list->GetColumnWidth(i);
  EXPECT_LE(columns, list->GetClientSize().x) << layout;
  EXPECT_FALSE(list->GetItemText(0, 2).Contains(wxString::FromUTF8("\xF0\x9F\x94\x92")))
      << layout << ": no emoji lock";

  // One call: the tooltip of its row has the whole text and the figures.
  const wxString tip = TipOverRow();
  EXPECT_TRUE(tip.Contains("[G.722]")) << layout << ": " << tip;
  EXPECT_TRUE(tip.Contains("encrypted")) << layout << ": " << tip;
  EXPECT_TRUE(tip.Contains("RTT 42 ms")) << layout << ": " << tip;

  // The call ends: no badge stays behind.
  e.ev.call.state = S;
  frame_->HandleIAXEvent(&e);
  EXPECT_EQ(list->BadgesOfRow(0), 0) << layout;
}

}  // namespace
