// External XRC files: where they are looked for and how they override the
// embedded resources.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filesys.h>
#include <wx/utils.h>

#include <cstdint>
#include <memory>

#include "gui/harness.h"

namespace {

// A layout "default" whose Dial button says where it came from.
std::string PanelFile(const std::string& label) {
  // The "unknown" object named Calls is the placeholder the frame fills with its call list, so a
  // layout without it would fail the check on frame->calls. The label goes into the XML unescaped,
  // so it must not hold characters such as < or &.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<resource xmlns=\"http://www.wxwidgets.org/wxxrc\" version=\"2.3.0.1\">\n"
         "<object class=\"wxPanel\" name=\"default\"><object class=\"wxBoxSizer\">"
         "<orient>wxVERTICAL</orient>"
         "<object class=\"sizeritem\"><flag>wxEXPAND</flag><minsize>100,76</minsize>"
         "<object class=\"unknown\" name=\"Calls\"/></object>"
         "<object class=\"sizeritem\"><object class=\"wxButton\" name=\"Dial\"><label>" +
         label + "</label></object></object></object></object>\n</resource>\n";
}

void Write(const wxString& dir, const std::string& content, const wxString& file = "panel.xrc") {
  // The result is not looked at because the folder may already exist, as the home folder does.
  // Only one level is made, so the parent of dir has to be there.
  wxMkdir(dir, 0700);
  // The temporary file object closes when the statement ends, so the content is complete on disk
  // before anything loads it.
  wxFFile(dir + "/" + file, "wb").Write(content.data(), content.size());
}

struct Place {
  const char* name;
  // Which of the three places get a file. Each copy carries a label of its own, so the text on
  // Dial tells which one was loaded.
  bool inXrcDirectory, inWorkingDirRc, inHome;
  const char* setting;   // value of XRCDirectory; nullptr: key absent
  const char* expected;  // label of Dial in the "default" layout
};
// Test names and messages show the case, not its bytes (which hold
// pointers and change on every build).
void PrintTo(const Place& c, std::ostream* os) { *os << c.name; }

class ExternalXrc : public testing::TestWithParam<Place> {
 protected:
  // The rc folder is looked up below the working directory, so the test moves into a folder of its
  // own. A failed ASSERT in SetUp keeps the test body from running in the wrong place.
  void SetUp() override {
    home = wxGetHomeDir();
    work = home + "/work";
    // Only the path is set here. The folder itself comes into being in Write, and only for cases
    // with inXrcDirectory.
    custom = home + "/custom";
    wxMkdir(work, 0700);
    ASSERT_TRUE(wxSetWorkingDirectory(work));
  }
  void TearDown() override { harness::CloseFrame(); }
  wxString home, work, custom;
};

TEST_P(ExternalXrc, FirstPlaceThatHasTheFileWins) {
  const Place& p = GetParam();
  if (p.inXrcDirectory) Write(custom, PanelFile("Custom"));
  if (p.inWorkingDirRc) Write(work + "/rc", PanelFile("WorkingDir"));
  if (p.inHome) Write(home, PanelFile("Home"));
  if (p.setting) {
    wxString value(p.setting);
    // The table is built before the home folder is known to the test, so it holds a marker that is
    // replaced by the real path here.
    value.Replace("$CUSTOM", custom);
    // Written before load_xrc_resource, which has to see XRCDirectory when it looks for the file.
    harness::WriteSettingsFile("[Prefs]\nXRCDirectory=" + std::string(value.utf8_str()) + "\n");
  }

  // The order matters: where the same layout name is loaded twice, the external one loaded here
  // takes precedence over the embedded one that BuildFrame adds.
  wxGetApp().load_xrc_resource("panel.xrc");
  MyFrame* frame = harness::BuildFrame();  // embedded resources load after
  ASSERT_NE(frame->panel, nullptr);
  EXPECT_EQ(frame->panel->FindWindow("Dial")->GetLabel(), p.expected);
  ASSERT_NE(frame->calls, nullptr) << "the call list takes the external placeholder";

  // Layouts the external file lacks still come from the embedded set.
  frame->RePanel("compact");
  // PanelFile defines "default" only, so finding "compact" shows that an external file replaces
  // single layouts and not the whole set.
  EXPECT_EQ(frame->panel->GetName(), "compact");
  EXPECT_EQ(frame->panel->FindWindow("Transfer")->GetLabel(), "Transfer");
}

// The cases step down the search order. With all three files present, the one in XRCDirectory
// wins; where that folder lacks the file, rc below the working directory is next and home is last.
// With no file anywhere, the embedded label "Dial" remains.
INSTANTIATE_TEST_SUITE_P(
    Places, ExternalXrc,
    testing::Values(Place{"none", false, false, false, nullptr, "Dial"},
                    Place{"home_only", false, false, true, nullptr, "Home"},
                    Place{"working_dir_before_home", false, true, true, nullptr, "WorkingDir"},
                    Place{"xrc_directory_first", true, true, true, "$CUSTOM", "Custom"},
                    Place{"xrc_directory_without_the_file", false, true, true, "$CUSTOM",
                          "WorkingDir"},
                    Place{"xrc_directory_missing_falls_to_home", false, false, true,
                          "$CUSTOM/nothing", "Home"}),
    [](const testing::TestParamInfo<Place>& instance) { return instance.param.name; });

TEST(ExternalXrcFile, TheFileNameDecidesNothing) {
  // A panel layout is put into a file named after another resource. It still replaces "default",
  // because layouts are found by the name of the object inside the file.
  Write(wxGetHomeDir(), PanelFile("FromDevices"), "devices.xrc");
  wxGetApp().load_xrc_resource("devices.xrc");
  MyFrame* frame = harness::BuildFrame();
  EXPECT_EQ(frame->panel->FindWindow("Dial")->GetLabel(), "FromDevices");
  harness::CloseFrame();
}

TEST(ExternalXrcFile, StartupLoadsOfferedFilesBeforeTheEmbeddedOnes) {
  // Nothing here calls load_xrc_resource directly, so the label can only arrive if RunStartup
  // itself looks for the external file and does so before loading the embedded ones.
  Write(wxGetHomeDir(), PanelFile("AtStartup"), "frame.xrc");
  harness::WriteSettingsFile("[Accounts/a]\nHost=127.0.0.1\n");  // no welcome dialog
  ASSERT_TRUE(harness::RunStartup());
  MyFrame* frame = wxGetApp().frame;
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->panel->FindWindow("Dial")->GetLabel(), "AtStartup");
  harness::CloseFrame();
}

TEST(ExternalXrcFile, InvalidFileIsReportedAndTheEmbeddedLayoutServes) {
  // The elements are never closed, so the XML does not parse and no "default" layout comes from
  // this file.
  Write(wxGetHomeDir(), "<resource><object class=\"wxPanel\" name=\"default\">");
  // Has to be in place before the load, which is where the parse error is reported.
  harness::LogRecorder log;
  wxGetApp().load_xrc_resource("panel.xrc");
  MyFrame* frame = harness::BuildFrame();
  EXPECT_FALSE(log.messages.empty());
  ASSERT_NE(frame->panel, nullptr);
  EXPECT_EQ(frame->panel->FindWindow("Dial")->GetLabel(), "Dial");
  harness::CloseFrame();
}

}  // namespace

namespace {

std::string MemoryFile(const wxString& name) {
  // The memory files exist only after the resources are loaded, so this comes before the lookup. A
  // name that is not registered gives an empty string, which then fails the caller's own checks.
  harness::LoadResources();
  wxFileSystem fs;
  std::unique_ptr<wxFSFile> file(fs.OpenFile("memory:XRC_resource/xrc_res$" + name));
  if (!file) return {};
  // The stream belongs to the wxFSFile: it must not be deleted here and is valid only as long as
  // file lives.
  wxInputStream* in = file->GetStream();
  std::string bytes;
  // The content is read in pieces, and only LastRead bytes of each are appended, so a short last
  // piece adds no leftovers and zero bytes inside a bitmap survive.
  char chunk[4096];
  while (in->Read(chunk, sizeof chunk).LastRead() > 0) bytes.append(chunk, in->LastRead());
  return bytes;
}

// Reads four bytes, lowest first: 36 00 00 00 in hex gives 54. The casts to uint8_t stop bytes
// from 80 hex upwards turning negative where char is signed, and the top byte is widened before
// the shift so that it cannot run into an int's sign bit. The caller makes sure that at + 3 is
// inside the string.
uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
         static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

TEST(EmbeddedResources, EveryXrcFileIsRegisteredUnderItsMemoryName) {
  for (const char* name :
       {"accounts", "devices", "directory", "frame", "menubar", "panel", "prefs"}) {
    // The memory name joins folder and file with an underscore, so rc/panel.xrc is found as
    // rc_panel.xrc.
    const std::string xrc = MemoryFile(wxString("rc_") + name + ".xrc");
    EXPECT_NE(xrc.find("version=\"2.3.0.1\""), std::string::npos) << name;
  }
  EXPECT_NE(MemoryFile("rc_panel.xrc").find("xrc_res$bitmaps_KP1.bmp"), std::string::npos)
      << "images are named relative to the resource file";
}

TEST(EmbeddedResources, KeypadFacesAre37By37TwentyFourBitBitmaps) {
  for (const char* key : {"KP1", "KP2", "KP3", "KP4", "KP5", "KP6", "KP7", "KP8", "KP9", "KPSTAR",
                          "KP0", "KPPOUND"}) {
    const std::string bmp = MemoryFile(wxString("bitmaps_") + key + ".bmp");
    // 54 is the 14-byte file header plus the 40-byte information header. The ASSERT also keeps the
    // reads below in range, the last of which ends at byte 45.
    ASSERT_GE(bmp.size(), 54u) << key;
    EXPECT_EQ(bmp.substr(0, 2), "BM") << key;
    // The header's own file size must match the bytes embedded, which catches a bitmap that was
    // cut short or altered as text.
    EXPECT_EQ(Le32(bmp, 2), bmp.size()) << key;
    EXPECT_EQ(Le32(bmp, 10), 54u) << key << ": pixel data offset";
    EXPECT_EQ(Le32(bmp, 14), 40u) << key << ": information header size";
    EXPECT_EQ(Le32(bmp, 18), 37u) << key;
    EXPECT_EQ(Le32(bmp, 22), 37u) << key;
    EXPECT_EQ(static_cast<uint8_t>(bmp[28]), 24) << key << ": bits per pixel";
    EXPECT_EQ(Le32(bmp, 30), 0u) << key << ": uncompressed";
    // Offsets 38 and 42 hold the horizontal and vertical resolution in pixels per metre.
    EXPECT_EQ(Le32(bmp, 38), 2834u) << key;
    EXPECT_EQ(Le32(bmp, 42), 2834u) << key;
  }
}

TEST(EmbeddedResources, LogoIsA299By96FourColourXpm) {
  const std::string xpm = MemoryFile("logo.xpm");
  // The XPM header line gives width, height, number of colours and characters per pixel, in that
  // order.
  EXPECT_NE(xpm.find("\"299 96 4 1\""), std::string::npos);
  for (const char* colour : {"c #003365", "c #33339A"})
    EXPECT_NE(xpm.find(colour), std::string::npos);
}

}  // namespace
