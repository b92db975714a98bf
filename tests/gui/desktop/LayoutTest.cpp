// Every layout in every call state reads whole at the default font: the
// call list's columns hold their texts, the status bar's fields hold theirs
// (or give the whole text as a tooltip where the window is too small by
// design), every label and slider of the layout gets at least the size it
// needs. With KALVANE_E2E_SCREENSHOTS naming a folder each case is saved
// there for a person to look at.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/imaglist.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>

#include <cstdlib>
#include <string>

#include "app/SteadyClock.h"
#include "audio/PushToTalk.h"
#include "calls/CallList.h"
#include "gui/harness.h"
#include "tests/gui/calls/CallStates.h"

namespace {

using namespace call_states;

void Screenshot(const std::string& name) {
  const char* dir = std::getenv("KALVANE_E2E_SCREENSHOTS");
  if (!dir || !*dir) return;
  harness::Pump();
  wxMilliSleep(200);
  harness::Pump();
  const std::string command = "import -window root '" + std::string(dir) + "/" + name + ".png'";
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << "screenshot " << name << " failed";
}

// Whether a text fits a width with the padding the toolkit draws around it.
bool Fits(const wxWindow& w, const wxString& text, int width) {
  return w.GetTextExtent(text).x + 8 <= width;
}

// Every label and slider of the panel is at least as large as it asks to be.
void ExpectControlsWhole(wxWindow* parent, const std::string& layout) {
  for (wxWindow* child : parent->GetChildren()) {
    ExpectControlsWhole(child, layout);
    if (!child->IsShown()) continue;
    const bool text = dynamic_cast<wxStaticText*>(child) != nullptr;
    const bool slider = dynamic_cast<wxSlider*>(child) != nullptr;
    if (!text && !slider) continue;
    const wxSize best = child->GetBestSize();
    const wxSize size = child->GetSize();
    const bool whole = size.x >= best.x && size.y >= best.y;
    const bool tipped = !child->GetToolTipText().empty();
    EXPECT_TRUE(whole || (text && tipped))
        << layout << ": " << child->GetClassInfo()->GetClassName() << " '" << child->GetLabel()
        << "' is " << size.x << "x" << size.y << ", needs " << best.x << "x" << best.y;
  }
}

struct StateCase {
  const char* what;
  int state;
  const char* stateText;
};

const StateCase kStates[] = {
    {"idle", 0, ""},
    {"ring-in", A | R, "ring in"},
    {"ring-out", A | O | R | S, "ring out"},
    {"active", A | C | S, "active 0:00"},
    {"held here", A | C | S | IAXC_CALL_STATE_HELD, "on hold 0:00"},
    {"held there", A | C | S | IAXC_CALL_STATE_HELD_BY_PEER, "they hold 0:00"},
    {"ended", 0, "ended"},
};

class LayoutTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    fake::reset();
    wxGetApp().nCalls = 2;
    harness::WriteSettingsFile(std::string("[Prefs]\nUseSkin=") + GetParam() + "\n");
    CallListClock().SetForTests([] { return int64_t{5000}; });
    frame_ = harness::BuildFrame();
    ASSERT_NE(frame_->calls, nullptr);
  }
  void TearDown() override {
    harness::CloseFrame();
    CallListClock().SetForTests(nullptr);
  }
  MyFrame* frame_ = nullptr;
};

TEST_P(LayoutTest, EveryTextReadsWholeInEveryCallState) {
  const std::string layout = GetParam();
  CallList* list = frame_->calls;
  wxStatusBar* bar = frame_->GetStatusBar();
  ASSERT_NE(bar, nullptr);
  // Before any call: every column, Quality too, within the list's width.
  harness::Pump();
  int columns = 0;
  wxString widths;
  for (int i = 0; i < list->GetColumnCount(); ++i) {
    columns += list->GetColumnWidth(i);
    widths << " " << list->GetColumnWidth(i);
  }
  EXPECT_LE(columns, list->GetClientSize().x) << layout << ": columns" << widths;
  const wxString status = "Registration rejected for alice@127.0.0.1: authentication failed";
  for (const StateCase& s : kStates) {
    iaxc_event e{};
    e.type = IAXC_EVENT_STATE;
    e.ev.call = Make(0, s.state, IAXC_FORMAT_ULAW, "2001", "Front Desk");
    frame_->HandleIAXEvent(&e);
    if (s.state) {
      iaxc_event n{};
      n.type = IAXC_EVENT_NETSTAT;
      n.ev.netstats.callNo = 0;
      n.ev.netstats.local.packets = 90;
      n.ev.netstats.local.losscnt = 10;
      frame_->HandleIAXEvent(&n);
    }
    iaxc_event t{};
    t.type = IAXC_EVENT_TEXT;
    std::snprintf(t.ev.text.message, sizeof t.ev.text.message, "%s", status.utf8_str().data());
    frame_->HandleIAXEvent(&t);
    frame_->talk->SetPushToTalk(true);  // Ctrl is up: "MUTE" in field 1
    harness::Pump();

    EXPECT_EQ(list->GetItemText(0, 1), s.stateText) << layout;
    EXPECT_TRUE(Fits(*list, list->GetItemText(0, 1), list->GetColumnWidth(1)))
        << layout << " " << s.what << ": State column " << list->GetColumnWidth(1);
    EXPECT_TRUE(Fits(*list, list->GetItemText(0, 3), list->GetColumnWidth(3)))
        << layout << " " << s.what << ": Quality column";
    if (list->BadgesOfRow(0) || list->BarsOfRow(0)) {
      int imageWidth = 0, imageHeight = 0;
      list->GetImageList(wxIMAGE_LIST_SMALL)->GetSize(0, imageWidth, imageHeight);
      EXPECT_GE(list->GetColumnWidth(3), imageWidth)
          << layout << " " << s.what << ": Quality image";
    }
    wxRect field;
    ASSERT_TRUE(bar->GetFieldRect(1, field));
    EXPECT_EQ(bar->GetStatusText(1), "MUTE");
    // The last field shares its room with the size grip.
    EXPECT_TRUE(Fits(*bar, "MUTE", field.width - 28)) << layout << ": field 1 is " << field.width;
    ASSERT_TRUE(bar->GetFieldRect(0, field));
    // A text too long for a small layout ends in "..." and the bar shows it
    // whole as its tooltip.
    EXPECT_TRUE(bar->HasFlag(wxSTB_SHOW_TIPS) && bar->HasFlag(wxSTB_ELLIPSIZE_END));
    EXPECT_TRUE(Fits(*bar, status, field.width) || bar->GetField(0).IsEllipsized())
        << layout << ": field 0 is " << field.width << " and cuts its text short";
    ExpectControlsWhole(frame_->panel, layout);
    Screenshot("layout-" + layout + "-" + s.what);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutTest,
                         ::testing::Values("default", "compact", "logo", "micro"));

}  // namespace
