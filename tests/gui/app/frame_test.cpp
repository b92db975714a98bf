// The main window: construction, the four layouts and their exchange, the
// external XRC files, and the hand-over of the audio settings.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <wx/artprov.h>
#include <wx/bmpbuttn.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/fs_zip.h>
#include <wx/html/helpdata.h>
#include <wx/html/helpwnd.h>
#include <wx/html/htmlwin.h>
#include <wx/menu.h>
#include <wx/statbmp.h>
#include <wx/statusbr.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <map>

#include "app/Bridge.h"
#include "audio/PushToTalk.h"
#include "calls/CallList.h"
#include "gui/harness.h"
#include "rc/AppIcon.h"

namespace {

// Builds the real main window against a fake engine and checks what the user and the engine get
// from it. Most tests write a settings file first, because BuildFrame reads it during
// construction, then call RePanel to swap layouts and compare the frame's control pointers with
// the panel on show. The audio cases instead compare the arguments recorded by the fake engine.
// The last groups cover the help book, the push-to-talk key and the program icon. The window is
// shared through the application object, so each test closes its own.
class Frame : public testing::Test {
 protected:
  void TearDown() override { harness::CloseFrame(); }
};

TEST_F(Frame, ConstructionBuildsMenusStatusBarAndTheDefaultLayout) {
  MyFrame* frame = harness::BuildFrame();
  EXPECT_EQ(frame->GetTitle(), "Kalvane");
  ASSERT_NE(frame->GetMenuBar(), nullptr);
  ASSERT_EQ(frame->GetMenuBar()->GetMenuCount(), 4u);
  EXPECT_EQ(frame->GetMenuBar()->GetMenuLabelText(2), "Calls");
  wxMenuItem* ptt = frame->GetMenuBar()->FindItem(XRCID("PTT"));
  ASSERT_NE(ptt, nullptr);
  EXPECT_TRUE(ptt->IsCheckable());
  EXPECT_FALSE(ptt->IsChecked());
  EXPECT_EQ(ptt->GetItemLabelText(), "Push to Talk");
  for (const char* item :
       {"Exit", "Silence", "Accounts", "Devices", "Prefs", "Directory", "About", "Help",
        "Conference", "Record", "HoldResume", "TransferCall", "HangUpCall"})
    EXPECT_NE(frame->GetMenuBar()->FindItem(XRCID(item)), nullptr) << item;
  // Engine events travel as menu commands with this id, so a menu item that shared it would end up
  // in the same handler.
  EXPECT_EQ(frame->GetMenuBar()->FindItem(kEngineEventId), nullptr) << "500 is the engine's";

  ASSERT_NE(frame->GetStatusBar(), nullptr);
  EXPECT_EQ(frame->GetStatusBar()->GetFieldsCount(), 3);
  EXPECT_GE(frame->GetStatusBar()->GetStatusWidth(1), 60);

  ASSERT_NE(frame->panel, nullptr);
  EXPECT_EQ(frame->panel->GetName(), "default");
  // No level was written to the settings, so this is the default.
  EXPECT_EQ(frame->outputSlider->GetValue(), 70);
  EXPECT_FALSE(frame->speakerMode);
  EXPECT_FALSE(frame->timer->IsRunning()) << "an idle window keeps no timer running";
  frame->SetStatusText("Registered", 0);  // a text to clear: the timer runs
  EXPECT_TRUE(frame->timer->IsRunning());
  EXPECT_EQ(frame->timer->GetInterval(), 100);
  frame->SetStatusText(wxString(), 0);
  // Called by hand in place of waiting 100 ms for a tick. With the text empty and push-to-talk
  // off, this one call is enough to stop the timer.
  frame->OnNotify();  // nothing left to do: it stops
  EXPECT_FALSE(frame->timer->IsRunning());
  // Ctrl is watched only while push-to-talk is on.
  ASSERT_NE(frame->talk, nullptr);
  EXPECT_FALSE(frame->talk->Watching());
  // The item is checkable and starts unchecked, so the first command turns push-to-talk on and the
  // second turns it off again.
  ASSERT_TRUE(frame->ProcessCommand(XRCID("PTT")));
  EXPECT_TRUE(frame->talk->Watching());
  ASSERT_TRUE(frame->ProcessCommand(XRCID("PTT")));
  EXPECT_FALSE(frame->talk->Watching()) << "push-to-talk off: nothing wakes the program";
  EXPECT_FALSE(frame->timer->IsRunning());
  EXPECT_NE(frame->helpController, nullptr);
}

TEST_F(Frame, DeviceNamesAndFlagsComeFromTheSettings) {
  // The two speaker devices are left out on purpose, so their values must come from the ordinary
  // input and output devices.
  harness::WriteSettingsFile(
      "[Prefs]\nInput Device=Mic A\nOutput Device=Out B\nRing Device=Bell\n"
      "RingOnSpeaker=1\nOutputLevel=30\n");
  MyFrame* frame = harness::BuildFrame();
  theApp& app = wxGetApp();
  EXPECT_EQ(app.inputDevice, "Mic A");
  EXPECT_EQ(app.outputDevice, "Out B");
  EXPECT_EQ(app.speakerInputDevice, "Mic A") << "defaults to the input device";
  EXPECT_EQ(app.speakerOutputDevice, "Out B") << "defaults to the output device";
  EXPECT_EQ(app.ringDevice, "Bell");
  EXPECT_TRUE(frame->ringOnSpeaker);
  EXPECT_EQ(frame->outputSlider->GetValue(), 30);
}

// Which controls each layout carries.
struct LayoutCase {
  const char* layout;
  std::vector<const char*> present;
  std::vector<const char*> absent;
  const char* keypad;  // "bitmap", "text" or "none"
  int oneTouch;        // buttons "0" .. oneTouch-1
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.layout; }

// These are control names, not labels: the star key is called KPSTAR and may show "*" or a
// picture, depending on the layout.
const std::vector<const char*> kKeys{"KP1", "KP2", "KP3", "KP4",    "KP5", "KP6",
                                     "KP7", "KP8", "KP9", "KPSTAR", "KP0", "KPPOUND"};

class Layout : public testing::TestWithParam<LayoutCase> {
 protected:
  void TearDown() override { harness::CloseFrame(); }
};

TEST_P(Layout, CarriesExactlyItsControls) {
  const LayoutCase& c = GetParam();
  MyFrame* frame = harness::BuildFrame();
  // Every case goes through RePanel, "default" included, so the layout under test has replaced one
  // that was already loaded.
  frame->RePanel(c.layout);
  wxPanel* panel = frame->panel;
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetName(), c.layout);
  for (const char* name : c.present) EXPECT_NE(panel->FindWindow(name), nullptr) << name;
  // FindWindow by name searches the panel's descendants, so a control nested in a sub-panel would
  // be found as well.
  for (const char* name : c.absent) EXPECT_EQ(panel->FindWindow(name), nullptr) << name;

  for (const char* key : kKeys) {
    wxWindow* w = panel->FindWindow(key);
    // A layout without a keypad must lack all twelve keys, so the loop goes on to the next key and
    // skips the check of the button type.
    if (std::string(c.keypad) == "none") {
      EXPECT_EQ(w, nullptr) << key;
      continue;
    }
    ASSERT_NE(w, nullptr) << key;
    // Text keys are plain buttons and fail this cast, which is how the two keypad styles are told
    // apart.
    const bool bitmap = dynamic_cast<wxBitmapButton*>(w) != nullptr;
    EXPECT_EQ(bitmap, std::string(c.keypad) == "bitmap") << key;
  }
  // Runs past the largest expected count so that surplus buttons show up: with oneTouch 10, names
  // "0" to "9" must exist and "10" and "11" must not.
  for (int n = 0; n < 12; ++n) {
    wxWindow* w = panel->FindWindow(wxString::Format("%d", n));
    EXPECT_EQ(w != nullptr, n < c.oneTouch) << "one-touch " << n;
  }

  ASSERT_NE(frame->calls, nullptr);
  EXPECT_EQ(frame->calls->GetName(), "Calls");
  EXPECT_EQ(frame->calls->GetId(), XRCID("Calls"));
  // The list has a row for every call the program can hold, used or not, so its length is nCalls
  // even with no call active.
  EXPECT_EQ(frame->calls->GetItemCount(), wxGetApp().nCalls);
  EXPECT_EQ(frame->inputSlider, nullptr) << "no embedded layout has one";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Layout,
    testing::Values(LayoutCase{"default",
                               {"Calls", "Extension", "Account", "Dial", "Hold", "Transfer",
                                "Speaker", "Hangup", "Input", "Output", "OutputSlider"},
                               {"InputSlider"},
                               "bitmap",
                               10},
                    LayoutCase{"compact",
                               {"Calls", "Extension", "Account", "Dial", "Hold", "Hangup",
                                "Transfer", "Speaker"},
                               {"Input", "Output", "OutputSlider", "InputSlider"},
                               "text",
                               10},
                    LayoutCase{"logo",
                               {"Calls", "Extension", "Account", "Dial", "Hangup", "Input",
                                "Output", "OutputSlider"},
                               {"Hold", "Transfer", "Speaker", "InputSlider"},
                               "text",
                               3},
                    LayoutCase{"micro",
                               {"Calls", "Extension", "Account", "Dial", "Hold", "Transfer",
                                "Hangup", "Controls", "OneTouch"},
                               {"Speaker", "Input", "Output", "OutputSlider", "InputSlider"},
                               "none",
                               4}),
    [](const testing::TestParamInfo<LayoutCase>& instance) { return instance.param.layout; });

TEST_F(Frame, LabelsThatDifferBetweenLayouts) {
  MyFrame* frame = harness::BuildFrame();
  // The key is the layout and the control name. The map sorts by layout, so the loop goes through
  // compact, default, logo and micro, reloading the panel for every entry.
  const std::map<std::pair<std::string, std::string>, std::string> labels{
      {{"default", "Hangup"}, "Hang Up"}, {{"compact", "Transfer"}, "Transfer"},
      {{"logo", "Hangup"}, "Hang Up"},    {{"micro", "Hangup"}, "Hang Up"},
      {{"compact", "KPSTAR"}, "*"},       {{"logo", "KPPOUND"}, "#"},
      {{"compact", "Hangup"}, "Hang Up"}};
  for (const auto& [where, label] : labels) {
    frame->RePanel(where.first);
    wxWindow* w = frame->panel->FindWindow(where.second);
    ASSERT_NE(w, nullptr) << where.first << "/" << where.second;
    EXPECT_EQ(w->GetLabel(), label) << where.first << "/" << where.second;
  }
}

// Every pointer either null or a live control of the current panel.
void ExpectPointersMatchPanel(MyFrame* frame) {
  wxPanel* panel = frame->panel;
  ASSERT_NE(panel, nullptr);
  const std::pair<wxWindow*, const char*> pointers[] = {{frame->inputGauge, "Input"},
                                                        {frame->outputGauge, "Output"},
                                                        {frame->outputSlider, "OutputSlider"},
                                                        {frame->inputSlider, "InputSlider"},
                                                        {frame->accountChoice, "Account"},
                                                        {frame->extensionCombo, "Extension"},
                                                        {frame->calls, "Calls"}};
  // FindWindow returns null for a control the layout lacks, so one comparison covers both rules:
  // the pointer must be null when the control is absent and must be the new control, not the old
  // one, when it is present.
  for (const auto& [pointer, name] : pointers) EXPECT_EQ(pointer, panel->FindWindow(name)) << name;
}

TEST_F(Frame, SwitchingLayoutsLeavesNoStalePointer) {
  MyFrame* frame = harness::BuildFrame();
  // "compact" has neither meters nor a speaker slider, so pointers kept from "default" would now
  // lead to destroyed controls.
  frame->RePanel("compact");
  ExpectPointersMatchPanel(frame);
  EXPECT_EQ(frame->inputGauge, nullptr);
  EXPECT_EQ(frame->outputSlider, nullptr);
  frame->RePanel("default");
  ExpectPointersMatchPanel(frame);
  ASSERT_NE(frame->outputSlider, nullptr);
  // A third child would mean that an old panel was left in the window after a switch.
  EXPECT_EQ(frame->GetChildren().GetCount(), 2u) << "panel and status bar only";
}

TEST_F(Frame, TheSavedLevelPlaysFromTheStartAndSlidersKeepItAcrossLayouts) {
  harness::WriteSettingsFile("[Prefs]\nOutputLevel=30\n");
  MyFrame* frame = harness::BuildFrame();
  ASSERT_FALSE(fake::calls("iaxc_output_level_set").empty()) << "the saved level is applied";
  // The setting is a percentage and the engine takes a fraction, so 30 becomes 0.30. The tolerance
  // allows for float rounding.
  EXPECT_NEAR(iaxc_output_level_get(), 0.30f, 0.001f);
  EXPECT_TRUE(fake::calls("iaxc_input_level_set").empty())
      << "no slider shows the microphone's level: it is left as it is";
  // The user turns the speaker down, then switches layouts twice.
  frame->outputSlider->SetValue(45);
  // Setting a slider's value from code sends no event, so the release of the thumb is sent by
  // hand; that event is what passes 45 on to the engine as 0.45.
  wxScrollEvent moved(wxEVT_SCROLL_THUMBRELEASE, frame->outputSlider->GetId(), 45);
  moved.SetEventObject(frame->outputSlider);
  frame->outputSlider->GetEventHandler()->ProcessEvent(moved);
  EXPECT_NEAR(iaxc_output_level_get(), 0.45f, 0.001f);
  // "compact" has no slider and "logo" has one, so the level must outlive a layout with nowhere to
  // show it and then appear on a newly made slider.
  for (const char* layout : {"compact", "logo"}) {
    frame->RePanel(layout);
    EXPECT_NEAR(iaxc_output_level_get(), 0.45f, 0.001f) << layout << ": the volume is unchanged";
    // Null under "compact", where the volume alone can be checked.
    if (frame->outputSlider) {
      EXPECT_EQ(frame->outputSlider->GetValue(), 45) << layout;
    }
  }
  ASSERT_NE(frame->outputSlider, nullptr) << "the logo layout has the speaker slider";
}

TEST_F(Frame, EveryLoadResizesToTheLayoutsMinimum) {
  MyFrame* frame = harness::BuildFrame();
  // Much larger than the layouts need, so that the next load has to shrink the window and not just
  // leave it as it is.
  frame->SetSize(900, 900);
  harness::Pump();
  frame->RePanel("micro");
  harness::Pump();
  EXPECT_EQ(frame->GetSize(), frame->GetMinSize());
  // Kept as a copy, because loading "default" replaces the frame's minimum size.
  const wxSize microMin = frame->GetMinSize();
  frame->RePanel("default");
  harness::Pump();
  // "default" must come out taller than "micro", which shows that the minimum is worked out anew
  // at a load and not carried over.
  EXPECT_GT(frame->GetMinSize().y, microMin.y);
}

TEST_F(Frame, UnknownLayoutNameFallsBackToDefault) {
  harness::WriteSettingsFile("[Prefs]\nUseSkin=fancy\n");
  harness::LogRecorder log;  // the toolkit reports the missing resource
  MyFrame* frame = harness::BuildFrame();
  ASSERT_NE(frame->panel, nullptr);
  EXPECT_EQ(frame->panel->GetName(), "default");
}

TEST_F(Frame, NoLayoutAtAllIsReportedAndLeavesTheWindowEmpty) {
  MyFrame* frame = harness::BuildFrame();
  // Takes away the resource that holds the embedded layouts, so neither "compact" nor the fallback
  // "default" can be loaded.
  ASSERT_TRUE(wxXmlResource::Get()->Unload("memory:XRC_resource/xrc_res$rc_panel.xrc"));
  harness::LogRecorder log;
  frame->RePanel("compact");
  EXPECT_TRUE(log.Contains("Can't Load Panel in frame"));
  // The old panel was on show before the call, so null here means that the frame dropped its
  // pointers although nothing replaced them.
  EXPECT_EQ(frame->panel, nullptr);
  EXPECT_EQ(frame->calls, nullptr);
  EXPECT_EQ(frame->extensionCombo, nullptr);
  // Level events have nothing to write and the window still works.
  EXPECT_EQ(frame->HandleLevelEvent(-10.0f, -10.0f), 1);
}

TEST_F(Frame, UseSkinChoosesTheLayout) {
  harness::WriteSettingsFile("[Prefs]\nUseSkin=logo\n");
  MyFrame* frame = harness::BuildFrame();
  EXPECT_EQ(frame->panel->GetName(), "logo");
  auto* logo = dynamic_cast<wxStaticBitmap*>(frame->panel->FindWindow("Logo"));
  ASSERT_NE(logo, nullptr);
  const wxBitmap picture = logo->GetBitmap();
  // Must hold before size and mask are read, since an invalid bitmap has neither.
  ASSERT_TRUE(picture.IsOk()) << "the embedded XPM must load";
  EXPECT_EQ(picture.GetSize(), wxSize(299, 96));
  // An XPM colour named None turns into a mask, so a missing mask would show the logo on a solid
  // ground.
  EXPECT_NE(picture.GetMask(), nullptr) << "transparent ground";
}

// Audio settings handed to the engine at construction.
struct AudioCase {
  const char* name;
  std::string settings;
  int engineFilters;  // the engine's mask before
  // Expected calls: the outer list has one entry per call and the inner list holds that call's
  // arguments as text. An empty outer list means that the function must not be called at all.
  std::vector<std::vector<std::string>> filters, formats, speex;
};
// Test names and messages show the case, not its bytes (which hold
// pointers and change on every build).
void PrintTo(const AudioCase& c, std::ostream* os) { *os << c.name; }

class AudioHandOver : public testing::TestWithParam<AudioCase> {
 protected:
  void TearDown() override { harness::CloseFrame(); }
};

TEST_P(AudioHandOver, ReachesTheEngine) {
  const AudioCase& c = GetParam();
  harness::WriteSettingsFile(c.settings);
  // The starting mask has to be in place before the frame is built, because construction reads it
  // and hands over the changed one.
  fake::set_filters(c.engineFilters);
  harness::BuildFrame();
  EXPECT_EQ(harness::ArgsOf("iaxc_set_filters"), c.filters);
  EXPECT_EQ(harness::ArgsOf("iaxc_set_formats"), c.formats);
  EXPECT_EQ(harness::ArgsOf("iaxc_set_speex_settings"), c.speex);
}

// In "defaults" the low five bits are replaced and the higher ones kept: 0x60 is 96, and 96 + 25
// gives 121. The format mask is 0x60001000 + 2 = 1610616834. "everything_on" adds the rest, 1024 +
// 512 + 8 + 4 + 2 = 1550 on top of 1610616832. "everything_off" shows that the preferred codec is
// passed on even when the allowed mask is 0. Speex bit rates are written in thousands, so 9
// becomes 9000 and an ABR of 16 becomes 16000; without SPXTune no Speex call is made.
INSTANTIATE_TEST_SUITE_P(
    Settings, AudioHandOver,
    testing::Values(
        // Defaults: noise reduction, analog AGC and comfort noise (1+8+16) on
        // top of the engine's own higher bits; GSM preferred and allowed,
        // and the wideband codecs (G.722, Speex WB, Opus: 0x60001000)
        // allowed, as in any settings file written before they existed.
        AudioCase{"defaults", "", 0x60 | 0x1f, {{"121"}}, {{"2", "1610616834"}}, {}},
        AudioCase{"everything_on",
                  "[Prefs]\nAGC=1\nAAGC=1\nCN=1\nNoiseReduce=1\nEchoCancel=1\n"
                  "[Codecs]\nAllowuLaw=1\nAllowaLaw=1\nAllowGSM=1\nAllowSpeex=1\n"
                  "AllowiLBC=1\nPreferred=512\n",
                  0,
                  {{"31"}},
                  {{"512", "1610618382"}},
                  {}},
        AudioCase{"everything_off",
                  "[Prefs]\nAAGC=0\nCN=0\nNoiseReduce=0\n[Codecs]\nAllowGSM=0\nPreferred=4\n"
                  "AllowG722=0\nAllowSpeexWB=0\nAllowOpus=0\n",
                  0x1f,
                  {{"0"}},
                  {{"4", "0"}},
                  {}},
        AudioCase{"opus_preferred",
                  "[Codecs]\nAllowGSM=1\nAllowG722=0\nAllowSpeexWB=0\nAllowOpus=1\n"
                  "Preferred=1073741824\n",
                  0,
                  {{"25"}},
                  {{"1073741824", "1073741826"}},
                  {}},
        AudioCase{"speex_tuned",
                  "[Codecs/SpeexTune]\nSPXTune=1\nSPXQuality=8\nSPXBitrate=9\nSPXABR=0\n"
                  "SPXVBR=0\nSPXComplexity=3\nSPXEnhance=1\n",
                  0,
                  {{"25"}},
                  {{"2", "1610616834"}},
                  {{"1", "8", "9000", "0", "0", "3"}}},
        AudioCase{"speex_codec_defaults",
                  "[Codecs/SpeexTune]\nSPXTune=1\nSPXBitrate=-1\nSPXABR=16\n",
                  0,
                  {{"25"}},
                  {{"2", "1610616834"}},
                  {{"1", "-1", "-1000", "0", "16000", "3"}}}),
    [](const testing::TestParamInfo<AudioCase>& instance) { return instance.param.name; });

}  // namespace

namespace {

TEST(HelpBook, TheWindowFindsTheBookBesideTheProgram) {
  MyFrame* frame = harness::BuildFrame();
  wxHtmlHelpData* book = frame->helpController->GetHelpData();
  // Exactly one book: none would mean it was not found, and two that it was added twice.
  ASSERT_EQ(book->GetBookRecArray().GetCount(), 1u);
  EXPECT_EQ(book->GetBookRecArray()[0].GetTitle(), "Kalvane Help");
  EXPECT_GE(book->GetContentsArray().size(), 7u);
  EXPECT_GE(book->GetIndexArray().size(), 10u);
  // Which codecs are wideband, and what the server must allow, is in the book.
  bool wideband = false;
  const wxHtmlHelpDataItems& index = book->GetIndexArray();
  // Looks through the whole index, since the position of the entry is not fixed. The entry has to
  // exist and also lead to the preferences page.
  for (size_t i = 0; i < index.size(); ++i)
    if (index[i].name == "Wideband codecs") wideband = index[i].page.Contains("preferences.html");
  EXPECT_TRUE(wideband);

  // The contents open on the manual's first page.
  ASSERT_TRUE(frame->helpController->DisplayContents());
  // Lets the help window open and load its page before the title is read.
  harness::Pump();
  wxHtmlHelpWindow* window = frame->helpController->GetHelpWindow();
  ASSERT_NE(window, nullptr);
  // The title comes from the page itself, so it shows that the page was really opened and parsed,
  // not just that a window appeared.
  EXPECT_EQ(window->GetHtmlWindow()->GetOpenedPageTitle(), "Kalvane");
  harness::CloseFrame();
}

}  // namespace

namespace {

// Push-to-talk reads Ctrl from the display's keyboard state, wherever the
// focus is: press it through the X server's test extension while no window
// of the program has the focus.
TEST(PushToTalkKey, CtrlIsReadWithoutKeyboardFocus) {
  MyFrame* frame = harness::BuildFrame();
  // A hidden window cannot hold the keyboard focus, so no key event reaches the program and the
  // state must come from the display.
  frame->Hide();
  harness::Pump();
  ASSERT_FALSE(frame->HasFocus());
  // system waits for the tool to finish and returns its status; anything but 0 means the key press
  // was not sent, and the rest would prove nothing.
  ASSERT_EQ(std::system("xdotool keydown Control_L"), 0);
  harness::Pump();
  // Kept in a variable and checked further down, so that Ctrl is released before the result is
  // judged. A key left down would stay down for the whole display.
  const bool down = PushToTalk::CtrlDown();
  ASSERT_EQ(std::system("xdotool keyup Control_L"), 0);
  harness::Pump();
  EXPECT_TRUE(down);
  // The second reading guards against an answer that is stuck at true.
  EXPECT_FALSE(PushToTalk::CtrlDown());
  harness::CloseFrame();
}

}  // namespace

namespace {

// The window carries the program's own icon at every embedded size, each a
// real picture of that size (not the toolkit's empty or default icon).
TEST(AppIconTest, TheWindowShowsKalvanesIconAtEverySize) {
  MyFrame* frame = harness::BuildFrame();
  const wxIconBundle& icons = frame->GetIcons();
  // With the counts equal and every embedded size found below, the bundle holds those sizes and no
  // others.
  ASSERT_EQ(icons.GetIconCount(), AppIconImages().size());
  for (const AppIconImage& embedded : AppIconImages()) {
    // Without a fallback the bundle gives an invalid icon when the exact size is missing, where it
    // could otherwise offer another size or a system icon.
    const wxIcon icon = icons.GetIcon(embedded.size, wxIconBundle::FALLBACK_NONE);
    ASSERT_TRUE(icon.IsOk()) << embedded.size;
    EXPECT_EQ(icon.GetWidth(), embedded.size);
    const wxImage image = wxBitmap(icon).ConvertToImage();
    // The middle is drawn (the handset or the blue face), the corner clear.
    const int mid = embedded.size / 2;
    // Has to be asserted before the alpha values are read, as an image without an alpha channel
    // has none to return.
    ASSERT_TRUE(image.HasAlpha()) << embedded.size;
    // Alpha runs from 0 for clear to 255 for solid. The limits of 200 and 60 leave room for soft
    // edges and scaling, while an empty or fully filled picture would fail one of them.
    EXPECT_GT(image.GetAlpha(mid, mid), 200) << embedded.size;
    EXPECT_LT(image.GetAlpha(0, 0), 60) << embedded.size;
  }
  // A size between the embedded ones is scaled from the nearest.
  EXPECT_EQ(AppIcon(22).GetWidth(), 22);

  // The tray names the icon: the theme finds it, installed or beside the
  // program (the copy of the build's theme next to this test).
  EXPECT_TRUE(gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), kAppIconName));
  // Asks through the toolkit as well as through GTK directly, at a size that a tray may use.
  EXPECT_TRUE(wxArtProvider::GetIcon(kAppIconName, wxART_OTHER, wxSize(22, 22)).IsOk());
  // An empty path is accepted and leaves nothing to compare; otherwise it must name the folder
  // that holds the themes, not a theme inside it.
  if (!AppIconThemePath().empty()) {
    EXPECT_TRUE(AppIconThemePath().EndsWith("/icons")) << AppIconThemePath();
  }
  harness::CloseFrame();
}

}  // namespace
