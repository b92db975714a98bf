// The preferences dialog on the real window, with the engine test double:
// each page's buttons, what Save writes, what Apply pushes.
#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/filesys.h>
#include <wx/notebook.h>
#include <wx/sstream.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <cstring>
#include <fstream>

#include "audio/Tones.h"
#include "desktop/DesktopSide.h"
#include "dialog_helpers.h"
#include "link/Links.h"
#include "prefs/PrefsDialog.h"

using namespace dialogs_test;

namespace {

// The name selects the change made in ChangePage and labels failures; the other three are XRC
// names of the page's buttons, handed to Click and ButtonsOf.
struct Page {
  const char* name;
  const char* save;
  const char* apply;
  const char* close;
};
// Keep the entries in notebook order. The Escape test uses an entry's index as the page number,
// and EachPageKeepsItsOwnButtonState takes the entries after the current one as pages not yet
// touched.
const Page kPages[] = {
    {"Audio", "SaveAudio", "ApplyAudio", "CancelAudio"},
    {"CallerID", "SaveCallerID", "ApplyCallerID", "CancelCallerID"},
    {"Misc", "SaveMisc", "ApplyMisc", "CancelMisc"},
    {"Filters", "SaveFilters", "ApplyFilters", "CancelFilters"},
    {"Codecs", "SaveCodecs", "ApplyCodecs", "CancelCodecs"},
};

// Format bits that no test setting turns off unless a test does so itself; ORed into the expected
// allow mask in PreferredCodecStaysAllowed.
constexpr int kWide = IAXC_FORMAT_G722 | IAXC_FORMAT_SPEEX16 | IAXC_FORMAT_OPUS;

// Gives each test a settings file with three accounts, a caller identity in the application
// object, a main window and an empty record of engine calls. The tests build the dialog
// themselves, since most of them first change the settings, the window or the engine double that
// the dialog takes its values from.
class PrefsTest : public testing::Test {
 protected:
  void SetUp() override {
    harness::WriteSettingsFile(
        "[Accounts/alpha]\nHost=a\n[Accounts/Zulu]\nHost=z\n[Accounts/mike]\nHost=m\n");
    theApp& app = wxGetApp();
    app.callerName = "Kalvane User";
    app.callerNumber = "700000000";
    frame = harness::BuildFrame();
    // Cleared last, so that engine calls made while the window is built are not counted as the
    // dialog's.
    fake::clear();
  }

  ButtonState ButtonsOfPage(wxWindow* dialog, const Page& p) {
    return ButtonsOf(dialog, p.save, p.apply, p.close);
  }

  // A change that each page routes to its change handler.
  void ChangePage(wxWindow* dialog, const Page& p) {
    // Copied to a std::string so that == compares the text and not the pointers. A name without a
    // line below changes nothing, so a page added to kPages needs one here or its kChanged check
    // fails.
    const std::string name = p.name;
    if (name == "Audio") Type(dialog, "RingTone", "/tmp/ring.raw");
    if (name == "CallerID") Type(dialog, "Name", "Desk");
    if (name == "Misc") Type(dialog, "IntercomPass", "4321");
    if (name == "Filters") Tick(dialog, "EchoCancel", true);
    if (name == "Codecs") Tick(dialog, "AllowuLaw", true);
  }

  MyFrame* frame = nullptr;
  harness::LogRecorder log;  // unreadable tone files are logged, not shown
};

TEST_F(PrefsTest, PagesInOrderAndAllOpenUnchanged) {
  PrefsDialog dialog(frame);
  EXPECT_TRUE(log.messages.empty()) << "the built-in layout is complete";
  EXPECT_EQ(dialog.GetTitle(), "Preferences");
  wxNotebook* notebook = Control<wxNotebook>(&dialog, "PrefsNotebook");
  ASSERT_EQ(notebook->GetPageCount(), 5u);
  const char* labels[] = {"Audio", "Caller ID", "Misc", "Filters", "Codecs"};
  // Window names of the pages, which differ from the tab labels on the first page alone: the tab
  // reads "Audio", the panel is "AudioTab".
  const char* panels[] = {"AudioTab", "Caller ID", "Misc", "Filters", "Codecs"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(notebook->GetPageText(i), labels[i]);
    EXPECT_EQ(notebook->GetPage(i)->GetName(), panels[i]);
  }
  for (const Page& p : kPages) EXPECT_EQ(ButtonsOfPage(&dialog, p), kUnchanged) << p.name;
  EXPECT_EQ(Control<wxSpinCtrl>(&dialog, "nCalls")->GetMin(), 1);
  EXPECT_EQ(Control<wxSpinCtrl>(&dialog, "nCalls")->GetMax(), 99);
  // The minimum of -1 has to stay reachable: SpeexTuningReachesTheEngineInBitsPerSecond spins both
  // quality and bitrate to it.
  EXPECT_EQ(Control<wxSpinCtrl>(&dialog, "SPXQuality")->GetMin(), -1);
  EXPECT_EQ(Control<wxSpinCtrl>(&dialog, "SPXBitrate")->GetMin(), -1);
  EXPECT_EQ(Control<wxSpinCtrl>(&dialog, "SPXBitrate")->GetMax(), 32);
}

TEST_F(PrefsTest, EachPageKeepsItsOwnButtonState) {
  // opened -> changed -> applied -> changed -> saved, page by page; the
  // other pages stay as they were.
  PrefsDialog dialog(frame);
  // One dialog serves the whole loop, so a button state leaking from one page to the next would
  // show up.
  for (const Page& p : kPages) {
    ChangePage(&dialog, p);
    EXPECT_EQ(ButtonsOfPage(&dialog, p), kChanged) << p.name;
    // Both references point into kPages, so comparing addresses compares positions. While Misc is
    // under test, Filters and Codecs are checked; the earlier pages have already been through
    // their own round.
    for (const Page& other : kPages)
      if (&other > &p) {
        EXPECT_EQ(ButtonsOfPage(&dialog, other), kUnchanged) << other.name;
      }
    Click(&dialog, p.apply);
    EXPECT_EQ(ButtonsOfPage(&dialog, p), kApplied)
        << p.name << ": " << Describe(ButtonsOfPage(&dialog, p));
    Click(&dialog, p.save);
    EXPECT_EQ(ButtonsOfPage(&dialog, p), kUnchanged) << p.name;
    // For the text pages this enters the very text that was just saved. It still has to count as a
    // change, because the page goes by the event and not by a comparison with the stored value.
    ChangePage(&dialog, p);
    // EchoCancel was saved ticked and ChangePage has ticked it again; clearing it gives the page a
    // value that differs from the saved one.
    if (std::string(p.name) == "Filters") Tick(&dialog, "EchoCancel", false);
    EXPECT_EQ(ButtonsOfPage(&dialog, p), kChanged) << p.name;
    Click(&dialog, p.save);
    EXPECT_EQ(ButtonsOfPage(&dialog, p), kUnchanged) << p.name;
  }
}

TEST_F(PrefsTest, CallerIDApplySendsItAndSaveWritesIt) {
  PrefsDialog dialog(frame);
  // These come from the application object filled in SetUp; the settings file written there has no
  // [Prefs] group.
  EXPECT_EQ(Text(&dialog, "Name"), "Kalvane User");
  EXPECT_EQ(Text(&dialog, "Number"), "700000000");
  Type(&dialog, "Name", "Front Desk");
  Type(&dialog, "Number", "4711");
  Click(&dialog, "ApplyCallerID");
  // Engine gives one inner list of arguments for each recorded call, so this checks the arguments
  // and also that Apply made a single call.
  EXPECT_EQ(Engine("iaxc_set_callerid"),
            (std::vector<std::vector<std::string>>{{"Front Desk", "4711"}}));
  EXPECT_EQ(wxGetApp().callerName, "Front Desk");
  EXPECT_FALSE(SettingsOnDisk()->Exists("/Prefs/Name")) << "Apply writes nothing";
  Click(&dialog, "SaveCallerID");
  auto saved = SettingsOnDisk();
  EXPECT_EQ(saved->Read("/Prefs/Name", ""), "Front Desk");
  EXPECT_EQ(saved->Read("/Prefs/Number", ""), "4711");
  // The record was not cleared in between: one call from Apply and one from Save make two.
  EXPECT_EQ(Engine("iaxc_set_callerid").size(), 2u) << "Save applies as well";
}

TEST_F(PrefsTest, MiscShowsStoredValuesAndSaveWritesThem) {
  // With no stored default, or one naming an account that does not exist, the first account in the
  // list is selected. "gone" therefore shows as "alpha", while "mike" is found and kept.
  const struct {
    const char* stored;  // DefaultAccount line, or nullptr
    wxString selected;
  } cases[] = {
      {nullptr, "alpha"}, {"DefaultAccount=mike\n", "mike"}, {"DefaultAccount=gone\n", "alpha"}};
  for (const auto& c : cases) {
    // The file is replaced while the window lives on, so the dialog has to take these values from
    // the file when it is built.
    harness::WriteSettingsFile(std::string("[Accounts/alpha]\n[Accounts/Zulu]\n[Accounts/mike]\n") +
                               "[Prefs]\n" + (c.stored ? c.stored : "") + "IntercomPass=99\n");
    PrefsDialog dialog(frame);
    wxChoice* accounts = Control<wxChoice>(&dialog, "DefaultAccount");
    ASSERT_EQ(accounts->GetCount(), 3u);
    // The accounts are sorted without regard to case: alpha, mike, Zulu. Plain byte order would
    // put Zulu first, since capitals come before small letters.
    EXPECT_EQ(accounts->GetString(0), "alpha");
    EXPECT_EQ(accounts->GetString(2), "Zulu");
    EXPECT_EQ(accounts->GetStringSelection(), c.selected);
    EXPECT_EQ(Control<wxComboBox>(&dialog, "UseSkin")->GetValue(), "default");
    EXPECT_EQ(Control<wxComboBox>(&dialog, "UseSkin")->GetCount(), 4u);
    EXPECT_EQ(Text(&dialog, "IntercomPass"), "99");
    EXPECT_EQ(ButtonsOf(&dialog, "SaveMisc", "ApplyMisc", "CancelMisc"), kUnchanged);
  }
  // Opened on the file of the last case, which stores IntercomPass=99. The test never edits that
  // field, so finding 99 after Save shows that untouched values are written back as they were
  // shown.
  PrefsDialog dialog(frame);
  Choose(&dialog, "DefaultAccount", "Zulu");
  Control<wxComboBox>(&dialog, "UseSkin")->SetValue("compact");
  Spin(&dialog, "nCalls", 4);
  Click(&dialog, "SaveMisc");
  auto saved = SettingsOnDisk();
  EXPECT_EQ(saved->Read("/Prefs/UseSkin", ""), "compact");
  EXPECT_EQ(saved->Read("/Prefs/DefaultAccount", ""), "Zulu");
  EXPECT_EQ(saved->Read("/Prefs/IntercomPass", ""), "99");
  EXPECT_EQ(saved->Read("/Prefs/nCalls", 0L), 4);
  EXPECT_EQ(wxGetApp().defaultAccount, "Zulu");
  EXPECT_EQ(wxGetApp().nCalls, 4);
}

TEST_F(PrefsTest, LocalPortShowsTheStoredPortAndTheOneInUseAndSaveWritesIt) {
  // The field shows the stored port, and the text beside it speaks of the bound one. With 5062
  // stored and 40123 bound, the text names both. A stored 0 with 40123 bound is not reported as a
  // clash, and both a missing line and the unreadable "banana" show 4569.
  const struct {
    const char* stored;  // the LocalPort line, or nullptr
    int bound;           // the port the engine uses
    int shown;
    const char* inUse;  // a part of the text beside the field
  } cases[] = {
      {nullptr, 4569, 4569, "requires restart"},
      {"LocalPort=5062\n", 5062, 5062, "requires restart"},
      {"LocalPort=5062\n", 40123, 5062, "in use: 40123 (5062 is taken)"},
      {"LocalPort=0\n", 40123, 0, "requires restart"},
      {"LocalPort=banana\n", 4569, 4569, "requires restart"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(unset)");
    harness::WriteSettingsFile(std::string("[Prefs]\n") + (c.stored ? c.stored : ""));
    // Set before the dialog is built, because the text about the port in use is already checked on
    // the freshly opened dialog.
    fake::set_return("iaxc_local_udp_port", c.bound);
    PrefsDialog dialog(frame);
    EXPECT_EQ(Control<wxSpinCtrl>(&dialog, "LocalPort")->GetValue(), c.shown);
    EXPECT_EQ(Control<wxSpinCtrl>(&dialog, "LocalPort")->GetMin(), 0);
    EXPECT_EQ(Control<wxSpinCtrl>(&dialog, "LocalPort")->GetMax(), 65535);
    // Find gives a position or wxNOT_FOUND, so the expected words may stand anywhere in the label.
    EXPECT_NE(Control<wxStaticText>(&dialog, "LocalPortInUse")->GetLabel().Find(c.inUse),
              wxNOT_FOUND)
        << Control<wxStaticText>(&dialog, "LocalPortInUse")->GetLabel();
    EXPECT_EQ(ButtonsOf(&dialog, "SaveMisc", "ApplyMisc", "CancelMisc"), kUnchanged);
  }
  // RingTone belongs to the Audio page. It is stored here to show that saving Misc leaves another
  // page's key alone.
  harness::WriteSettingsFile("[Prefs]\nRingTone=/tmp/r.raw\n");
  PrefsDialog dialog(frame);
  Spin(&dialog, "LocalPort", 5070);
  EXPECT_EQ(ButtonsOf(&dialog, "SaveMisc", "ApplyMisc", "CancelMisc"), kChanged);
  // Empties the record so that the check for a socket call below covers Save and nothing earlier.
  fake::clear();
  Click(&dialog, "SaveMisc");
  auto saved = SettingsOnDisk();
  EXPECT_EQ(saved->Read("/Prefs/LocalPort", 0L), 5070);
  EXPECT_EQ(saved->Read("/Prefs/RingTone", ""), "/tmp/r.raw") << "the other settings stay";
  EXPECT_TRUE(fake::calls("iaxc_set_preferred_source_udp_port").empty())
      << "a running engine keeps its socket: the port is for the next start";
}

TEST_F(PrefsTest, DirectCallsAreOffUntilTickedAndReachTheEngine) {
  // Each round starts from one stored state and flips it: off is ticked and must be stored and
  // sent as 1, on is cleared and must give 0.
  for (const bool stored : {false, true}) {
    // The off case has no key at all, so it also covers the default.
    harness::WriteSettingsFile(stored ? "[Prefs]\nAcceptDirectCalls=1\n" : "");
    fake::clear();
    PrefsDialog dialog(frame);
    EXPECT_EQ(Ticked(&dialog, "AcceptDirectCalls"), stored);
    EXPECT_EQ(ButtonsOf(&dialog, "SaveMisc", "ApplyMisc", "CancelMisc"), kUnchanged);
    Tick(&dialog, "AcceptDirectCalls", !stored);
    Click(&dialog, "SaveMisc");
    // The default of -1 tells a missing key from a stored 0, which the second round expects.
    EXPECT_EQ(SettingsOnDisk()->Read("/Prefs/AcceptDirectCalls", -1L), stored ? 0 : 1);
    EXPECT_EQ(Engine("iaxc_set_accept_direct_calls"),
              (std::vector<std::vector<std::string>>{{stored ? "0" : "1"}}));
  }
}

TEST_F(PrefsTest, NoAccountsStoresEmptyDefault) {
  // Replaces the accounts written in SetUp, leaving the choice without items and so without a
  // selection.
  harness::WriteSettingsFile("");
  PrefsDialog dialog(frame);
  EXPECT_EQ(Control<wxChoice>(&dialog, "DefaultAccount")->GetSelection(), wxNOT_FOUND);
  Type(&dialog, "IntercomPass", "1");
  Click(&dialog, "SaveMisc");
  auto saved = SettingsOnDisk();
  EXPECT_TRUE(saved->Exists("/Prefs/DefaultAccount"));
  // The default "x" would come back if the key were missing, so an empty result means that an
  // empty value was written.
  EXPECT_EQ(saved->Read("/Prefs/DefaultAccount", "x"), "");
}

TEST_F(PrefsTest, AudioApplyReloadsTonesAndSaveWritesTheNames) {
  const wxString path = wxGetHomeDir() + "/ring.raw";
  std::vector<char> bytes(1600, 3);
  // The stream is a temporary and closes at the end of the statement, so the bytes are on disk
  // before the dialog reads the file.
  std::ofstream(path.ToStdString(), std::ios::binary).write(bytes.data(), bytes.size());
  PrefsDialog dialog(frame);
  Type(&dialog, "RingTone", path);
  // A file that cannot be read must not cost the user the name: it is still applied and saved
  // below.
  Type(&dialog, "Intercom", "/no/such/file.raw");
  Click(&dialog, "ApplyAudio");
  theApp& app = wxGetApp();
  EXPECT_EQ(app.ringToneFile, path);
  EXPECT_EQ(app.intercomFile, "/no/such/file.raw");
  // All 1600 bytes of the file count as sound, with nothing taken off as a header.
  EXPECT_EQ(Tones().ringTone.len, 1600);
  EXPECT_EQ(Tones().ringTone.repeat, 10);
  Click(&dialog, "SaveAudio");
  auto saved = SettingsOnDisk();
  EXPECT_EQ(saved->Read("/Prefs/RingTone", ""), path);
  // RingBack was never filled in, yet Save writes its key: the default "x" does not come back.
  EXPECT_EQ(saved->Read("/Prefs/RingBack", "x"), "");
  EXPECT_EQ(saved->Read("/Prefs/Intercom", ""), "/no/such/file.raw");
}

TEST_F(PrefsTest, PreviewPlaysOnceOnRingDeviceAndRestoresRepeat) {
  const wxString path = wxGetHomeDir() + "/tone.raw";
  std::vector<char> bytes(800, 9);
  std::ofstream(path.ToStdString(), std::ios::binary).write(bytes.data(), bytes.size());
  const struct {
    const char* field;
    const char* button;
    // A pointer to member, so that one loop can look at a different tone of the same CallTones
    // object in each case.
    Ringer CallTones::*tone;
    int usualRepeat;
  } cases[] = {{"RingTone", "PreviewRingTone", &CallTones::ringTone, 10},
               {"RingBack", "PreviewRingBack", &CallTones::ringBack, 10},
               {"Intercom", "PreviewIntercom", &CallTones::intercom, 1}};
  for (const auto& c : cases) {
    // Forgets the sounds of the case before; the check below expects exactly one.
    fake::reset();
    PrefsDialog dialog(frame);
    Type(&dialog, c.field, path);
    Click(&dialog, c.button);
    auto sounds = fake::sounds();
    ASSERT_EQ(sounds.size(), 1u) << c.button;
    EXPECT_EQ(sounds[0].ring, 1);
    // The sound goes out with repeat 0 although the tone normally has 10, or 1 for the intercom.
    // The check on the live tone further down shows that the usual count is back once Click
    // returns.
    EXPECT_EQ(sounds[0].repeat, 0);
    EXPECT_EQ(sounds[0].len, 800);
    const Ringer& tone = Tones().*c.tone;
    EXPECT_EQ(tone.repeat, c.usualRepeat) << c.button;
    EXPECT_EQ(tone.len, 800);
    // The live tone now holds the previewed file's 800 bytes, but the file name in the application
    // object has not followed it; that is left to Apply.
    EXPECT_NE(wxGetApp().ringToneFile, path) << "preview does not apply";
  }
}

TEST_F(PrefsTest, BrowseCancelledKeepsTheField) {
  // Set before the dialog is built, so that the field has a text which cancelling could lose.
  wxGetApp().ringBackFile = "/tones/back.raw";
  PrefsDialog dialog(frame);
  harness::ModalRecorder modal(wxID_CANCEL);
  wxString message;
  modal.onShow = [&](wxDialog* d) {
    // Copied while the chooser is on show, as it may be gone when Click returns. Any other kind of
    // dialog leaves the message empty and fails the check below.
    if (auto* chooser = dynamic_cast<wxFileDialog*>(d)) message = chooser->GetMessage();
  };
  Click(&dialog, "BrowseRingBack");
  ASSERT_EQ(modal.shown.size(), 1u);
  EXPECT_EQ(message, "Choose a tone");
  EXPECT_EQ(Text(&dialog, "RingBack"), "/tones/back.raw");
  EXPECT_EQ(ButtonsOf(&dialog, "SaveAudio", "ApplyAudio", "CancelAudio"), kUnchanged);
}

TEST_F(PrefsTest, BrowseFillsTheMatchingFieldAndChangesThePage) {
  const wxString path = wxGetHomeDir() + "/chosen.raw";
  std::ofstream(path.ToStdString()) << "x";
  for (const char* field : {"RingBack", "RingTone", "Intercom"}) {
    // A new dialog for each field. Nothing is applied, so the path chosen in one round does not
    // turn up in the next one's other fields.
    PrefsDialog dialog(frame);
    harness::ModalRecorder modal;
    ChooseInFileDialog(modal, path.ToStdString());
    // The button's name is built from the field's: "RingTone" gives "BrowseRingTone". The
    // temporary string lives until the whole statement ends, so the pointer stays valid throughout
    // Click.
    Click(&dialog, (std::string("Browse") + field).c_str());
    EXPECT_EQ(Text(&dialog, field), path) << field;
    for (const char* other : {"RingBack", "RingTone", "Intercom"})
      if (std::string(other) != field) {
        EXPECT_TRUE(Text(&dialog, other).empty()) << other;
      }
    EXPECT_EQ(ButtonsOf(&dialog, "SaveAudio", "ApplyAudio", "CancelAudio"), kChanged);
  }
}

TEST_F(PrefsTest, FiltersApplyReachTheEngineKeepingHigherBits) {
  // The value is 67. The bit 64 has no box on the page and is there to show that Apply carries it
  // over.
  fake::set_filters(64 | 1 | 2);
  PrefsDialog dialog(frame);
  EXPECT_FALSE(Ticked(&dialog, "AGC"));
  EXPECT_TRUE(Ticked(&dialog, "AAGC"));
  EXPECT_TRUE(Ticked(&dialog, "CN"));
  EXPECT_TRUE(Ticked(&dialog, "NoiseReduce"));
  Tick(&dialog, "AGC", true);
  Tick(&dialog, "NoiseReduce", false);
  Tick(&dialog, "EchoCancel", true);
  Click(&dialog, "ApplyFilters");
  auto set = Engine("iaxc_set_filters");
  ASSERT_EQ(set.size(), 1u);
  // From 67 to 94: the lower bits are rebuilt from the boxes, where four are ticked and
  // NoiseReduce is clear, so 1 drops out and 2, 4, 8 and 16 are set. The 64 stays.
  EXPECT_EQ(set[0][0], std::to_string(64 | 2 | 4 | 8 | 16));
  EXPECT_TRUE(frame->AGC);
  EXPECT_FALSE(frame->NoiseReduce);
  Click(&dialog, "SaveFilters");
  auto saved = SettingsOnDisk();
  const struct {
    const char* key;
    long value;
  } keys[] = {{"AGC", 1}, {"AAGC", 1}, {"CN", 1}, {"NoiseReduce", 0}, {"EchoCancel", 1}};
  // NoiseReduce must be written as 0 and not left out, which the default of -1 would reveal.
  for (const auto& k : keys) EXPECT_EQ(saved->Read(wxString("/Prefs/") + k.key, -1L), k.value);
}

TEST_F(PrefsTest, PreferredCodecStaysAllowed) {
  PrefsDialog dialog(frame);
  EXPECT_TRUE(Control<wxRadioButton>(&dialog, "PreferGSM")->GetValue());
  EXPECT_TRUE(Ticked(&dialog, "AllowGSM"));
  // Clearing the preferred format's Allow box turns it straight back on.
  Tick(&dialog, "AllowGSM", false);
  // The handler runs inside Tick, so its correction can be read at once without pumping events.
  EXPECT_TRUE(Ticked(&dialog, "AllowGSM"));
  EXPECT_EQ(ButtonsOf(&dialog, "SaveCodecs", "ApplyCodecs", "CancelCodecs"), kChanged);
  // Preferring Speex allows it.
  EXPECT_FALSE(Ticked(&dialog, "AllowSpeex"));
  Pick(&dialog, "PreferSpeex");
  EXPECT_TRUE(Ticked(&dialog, "AllowSpeex"));
  // The same step that was undone above now holds, because the preference has moved from GSM to
  // Speex.
  Tick(&dialog, "AllowGSM", false);
  EXPECT_FALSE(Ticked(&dialog, "AllowGSM"));
  Click(&dialog, "ApplyCodecs");
  // The wideband codecs stay allowed, as the settings file leaves them.
  EXPECT_EQ(Engine("iaxc_set_formats"),
            (std::vector<std::vector<std::string>>{{"512", std::to_string(512 | kWide)}}));
  EXPECT_TRUE(Engine("iaxc_set_speex_settings").empty()) << "tuning is off";
  Click(&dialog, "SaveCodecs");
  auto saved = SettingsOnDisk();
  EXPECT_EQ(saved->Read("/Codecs/Preferred", 0L), 512);
  EXPECT_EQ(saved->Read("/Codecs/AllowSpeex", 0L), 1);
  EXPECT_EQ(saved->Read("/Codecs/AllowGSM", 1L), 0);
  EXPECT_EQ(saved->Read("/Codecs/SpeexTune/SPXQuality", 99L), -1) << "written even when off";
}

// The wideband codecs sit beside the others: a settings file without them
// shows them allowed; preferring one allows it; Apply hands the engine the
// interface bits; Save writes keys that read back as saved, and a new
// dialog shows them so.
TEST_F(PrefsTest, WidebandCodecsAllowedPreferredAndSaved) {
  {
    // The inner scope destroys this dialog before the second one is built further down.
    PrefsDialog dialog(frame);
    for (const char* box : {"AllowG722", "AllowSpeexWB", "AllowOpus"})
      EXPECT_TRUE(Ticked(&dialog, box)) << box << ": an old settings file leaves it allowed";
    EXPECT_TRUE(Control<wxRadioButton>(&dialog, "PreferGSM")->GetValue()) << "preferred stays";
    Tick(&dialog, "AllowOpus", false);
    Tick(&dialog, "AllowG722", false);
    Pick(&dialog, "PreferOpus");
    EXPECT_TRUE(Ticked(&dialog, "AllowOpus")) << "preferring Opus allows it";
    Tick(&dialog, "AllowOpus", false);
    EXPECT_TRUE(Ticked(&dialog, "AllowOpus")) << "the preferred codec stays allowed";
    Click(&dialog, "SaveCodecs");
    // GSM stays allowed after losing the preference, SPEEX16 was never touched, and Opus was
    // turned back on as the preferred codec. G722 was cleared without being preferred, so it is
    // the one missing.
    const int allowed = IAXC_FORMAT_GSM | IAXC_FORMAT_SPEEX16 | IAXC_FORMAT_OPUS;
    EXPECT_EQ(Engine("iaxc_set_formats"),
              (std::vector<std::vector<std::string>>{
                  {std::to_string(IAXC_FORMAT_OPUS), std::to_string(allowed)}}));
  }
  auto saved = SettingsOnDisk();
  EXPECT_EQ(saved->Read("/Codecs/Preferred", 0L), IAXC_FORMAT_OPUS);
  // The default is the opposite of the expected value, here and for the two keys below, so a key
  // that was not written fails the check.
  EXPECT_EQ(saved->Read("/Codecs/AllowG722", 1L), 0);
  EXPECT_EQ(saved->Read("/Codecs/AllowSpeexWB", 0L), 1);
  EXPECT_EQ(saved->Read("/Codecs/AllowOpus", 0L), 1);
  PrefsDialog again(frame);
  EXPECT_TRUE(Control<wxRadioButton>(&again, "PreferOpus")->GetValue());
  EXPECT_FALSE(Ticked(&again, "AllowG722"));
  EXPECT_TRUE(Ticked(&again, "AllowSpeexWB"));
}

TEST_F(PrefsTest, SpeexTuningReachesTheEngineInBitsPerSecond) {
  // The expected arguments are enhance, quality, bitrate, VBR, ABR and complexity, with VBR ahead
  // of ABR unlike the fields here. Bitrate and ABR are multiplied by 1000: 9 becomes 9000 and 16
  // becomes 16000. The -1 is not treated apart and becomes -1000, while quality is passed as it
  // is.
  const struct {
    int quality, bitrate, abr;
    bool vbr;
    int complexity;
    std::vector<std::string> expected;
  } cases[] = {
      {8, 9, 0, false, 3, {"1", "8", "9000", "0", "0", "3"}},
      {-1, -1, 16, true, 10, {"1", "-1", "-1000", "1", "16000", "10"}},
  };
  for (const auto& c : cases) {
    fake::clear();
    PrefsDialog dialog(frame);
    // Holds in the second case only because the first one ends by applying tuning off; the window
    // keeps that setting between the dialogs.
    for (const char* control :
         {"SPXEnhance", "SPXQuality", "SPXBitrate", "SPXABR", "SPXVBR", "SPXComplexity"})
      EXPECT_FALSE(Control<wxWindow>(&dialog, control)->IsEnabled()) << control;
    // Has to come before the values below: it enables the controls they go into.
    Tick(&dialog, "SPXTune", true);
    for (const char* control :
         {"SPXEnhance", "SPXQuality", "SPXBitrate", "SPXABR", "SPXVBR", "SPXComplexity"})
      EXPECT_TRUE(Control<wxWindow>(&dialog, control)->IsEnabled()) << control;
    Tick(&dialog, "SPXEnhance", true);
    Spin(&dialog, "SPXQuality", c.quality);
    Spin(&dialog, "SPXBitrate", c.bitrate);
    Spin(&dialog, "SPXABR", c.abr);
    Tick(&dialog, "SPXVBR", c.vbr);
    Spin(&dialog, "SPXComplexity", c.complexity);
    Click(&dialog, "ApplyCodecs");
    EXPECT_EQ(Engine("iaxc_set_speex_settings"),
              (std::vector<std::vector<std::string>>{c.expected}));
    // Leave tuning off for the next case, applied.
    Tick(&dialog, "SPXTune", false);
    Click(&dialog, "ApplyCodecs");
    // Still the one call from the Apply above, since the record has not been cleared since.
    EXPECT_EQ(Engine("iaxc_set_speex_settings").size(), 1u) << "tuning off passes nothing";
  }
}

TEST_F(PrefsTest, ClearingTuningWithoutApplyLeavesTheWindowAsItWas) {
  // Set on the window itself, because a new dialog takes its tuning state from there.
  frame->SPXTune = true;
  {
    PrefsDialog dialog(frame);
    // Greys out the tuning controls in the dialog at once, but must not reach the window. The
    // dialog is then destroyed with neither Apply nor Save clicked.
    Tick(&dialog, "SPXTune", false);
    EXPECT_FALSE(Control<wxWindow>(&dialog, "SPXQuality")->IsEnabled());
  }
  EXPECT_TRUE(frame->SPXTune);
  PrefsDialog reopened(frame);
  EXPECT_TRUE(Ticked(&reopened, "SPXTune"));
  EXPECT_TRUE(Control<wxWindow>(&reopened, "SPXQuality")->IsEnabled());
  EXPECT_EQ(ButtonsOf(&reopened, "SaveCodecs", "ApplyCodecs", "CancelCodecs"), kUnchanged);
}

TEST_F(PrefsTest, UnknownStoredPreferredIsSavedBackUnchanged) {
  // Two bits are set, so this matches no single codec's format and none of the Prefer buttons can
  // stand for it.
  frame->Preferred = 3;
  PrefsDialog dialog(frame);
  // Changes the page without touching a Prefer button. Save must then write the 3 back instead of
  // replacing it with a codec the user never picked.
  Tick(&dialog, "AllowaLaw", true);
  Click(&dialog, "SaveCodecs");
  EXPECT_EQ(SettingsOnDisk()->Read("/Codecs/Preferred", 0L), 3);
}

TEST_F(PrefsTest, CloseButtonOfAnyPageEndsTheDialog) {
  for (const Page& p : kPages) {
    PrefsDialog dialog(frame);
    // Queued now and run once ShowModal is handling events, because the click has to arrive while
    // the dialog is modal. Capturing by reference works since ShowModal returns within the same
    // round of the loop.
    dialog.CallAfter([&] { Click(&dialog, p.close); });
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL) << p.name;
  }
}

TEST_F(PrefsTest, EscapeClosesItFromAnyPageAsEveryOtherDialog) {
  for (const Page& p : kPages) {
    PrefsDialog dialog(frame);
    // The distance from the start of kPages is the page number: 2 for Misc.
    Control<wxNotebook>(&dialog, "PrefsNotebook")->SetSelection(&p - kPages);
    bool stillOpen = false;
    dialog.CallAfter([&] {
      wxWindow* close = dialog.FindWindow(p.close);
      close->SetFocus();
      // The simulated key goes to whichever window has the focus, and the focus may arrive some
      // time after SetFocus, so wait for it before typing.
      harness::PumpUntil([&] { return wxWindow::FindFocus() == close; }, 5000);
      // A key press sent through the system, unlike the events made in drive.h, so that the
      // dialog's own handling of Escape is what gets tested.
      wxUIActionSimulator().Char(WXK_ESCAPE);
      // Escape ended the modal loop, or a timeout does it for the test.
      dialog.CallAfter([&] {
        // Waits in a second queued call, so that the first has returned by then. The modal state
        // ends when Escape works.
        if (!harness::PumpUntil([&] { return !dialog.IsModal(); }, 5000)) {
          stillOpen = true;
          // Without this ShowModal would never return and the test would hang. The different
          // return code and stillOpen both turn the timeout into a failure.
          dialog.EndModal(wxID_ABORT);
        }
      });
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL) << p.name;
    EXPECT_FALSE(stillOpen) << p.name;
  }
}

}  // namespace

namespace {

// A layout on disk, loaded before the built-in ones as start-up loads it.
void LoadLayoutOnDisk(const std::string& xrc) {
  const wxString path = wxGetHomeDir() + "/prefs.xrc";
  // The temporary stream is closed by the end of the statement, so Load below finds the whole
  // text.
  std::ofstream(path.ToStdString()) << xrc;
  // wxXmlResource needs its handlers registered before it can create controls from a layout.
  wxXmlResource::Get()->InitAllHandlers();
  ASSERT_TRUE(wxXmlResource::Get()->Load(path));
}

std::string BuiltInPrefsLayout() {
  wxFileSystem fs;
  // The built-in layout is read from wxWidgets' in-memory file system. OpenFile hands over
  // ownership, hence the unique_ptr.
  std::unique_ptr<wxFSFile> file(fs.OpenFile("memory:XRC_resource/xrc_res$rc_prefs.xrc"));
  // The empty string makes the search for the title fail in CompleteLayoutOnDiskIsUsed, which
  // stops there.
  if (!file) return {};
  wxStringOutputStream text;
  file->GetStream()->Read(text);
  return text.GetString().ToStdString();
}

TEST(PrefsLayoutTest, LayoutOnDiskWithoutAControlGivesWayToTheBuiltInOne) {
  // This layout has the right dialog and notebook names but no pages or buttons. Its title "Old"
  // would show if it were used after all.
  LoadLayoutOnDisk(
      "<?xml version=\"1.0\"?>\n<resource version=\"2.3.0.1\">\n"
      "<object class=\"wxDialog\" name=\"Prefs\"><title>Old</title>"
      "<object class=\"wxNotebook\" name=\"PrefsNotebook\"/></object>\n</resource>\n");
  MyFrame* frame = harness::BuildFrame();
  // Must exist before the dialog, whose constructor logs the message looked for below.
  harness::LogRecorder log;
  PrefsDialog dialog(frame);
  EXPECT_TRUE(log.Contains("built-in layout")) << (log.messages.empty() ? "" : log.messages[0]);
  EXPECT_EQ(dialog.GetTitle(), "Preferences");
  // SPXTune is not in the layout on disk, so reaching it and seeing the page change shows that the
  // built-in controls are in place and connected.
  Tick(&dialog, "SPXTune", true);
  EXPECT_EQ(ButtonsOf(&dialog, "SaveCodecs", "ApplyCodecs", "CancelCodecs"), kChanged);
}

TEST(PrefsLayoutTest, CompleteLayoutOnDiskIsUsed) {
  harness::LoadResources();
  std::string layout = BuiltInPrefsLayout();
  const std::string title = "<title>Preferences</title>";
  const size_t at = layout.find(title);
  ASSERT_NE(at, std::string::npos);
  // The title is the one difference from the built-in layout. Every control is still there, and
  // the title tells which of the two was used.
  layout.replace(at, title.size(), "<title>My Preferences</title>");
  // Loaded after the built-in set here, so make it win by name: unload those.
  wxXmlResource::Get()->Unload("memory:XRC_resource/xrc_res$rc_prefs.xrc");
  LoadLayoutOnDisk(layout);
  MyFrame* frame = harness::BuildFrame();
  harness::LogRecorder log;
  PrefsDialog dialog(frame);
  EXPECT_FALSE(log.Contains("built-in layout")) << (log.messages.empty() ? "" : log.messages[0]);
  EXPECT_EQ(dialog.GetTitle(), "My Preferences");
}

}  // namespace

namespace {

// The Misc page's boxes of one setting each: their defaults, what Save
// writes, and Apply reaching the running window.
TEST_F(PrefsTest, IntercomUnderDndAndAskingBeforeLinks) {
  PrefsDialog dialog(frame);
  EXPECT_FALSE(Control<wxCheckBox>(&dialog, "IntercomInDnd")->GetValue()) << "off by default";
  EXPECT_TRUE(Control<wxCheckBox>(&dialog, "AskBeforeLinks")->GetValue()) << "on by default";
  Tick(&dialog, "IntercomInDnd", true);
  Tick(&dialog, "AskBeforeLinks", false);
  EXPECT_EQ(ButtonsOf(&dialog, "SaveMisc", "ApplyMisc", "CancelMisc"), kChanged);
  Click(&dialog, "SaveMisc");
  // getConfig hands over an object that the caller has to delete.
  std::unique_ptr<wxFileConfig> config(theApp::getConfig());
  EXPECT_EQ(config->Read("/Prefs/IntercomInDnd", -1L), 1L);
  EXPECT_EQ(config->Read("/Prefs/AskBeforeLinks", -1L), 0L);
  EXPECT_EQ(links::AskBeforeDialling(), false);
  // Applied: an intercom call under DND with the right code opens.
  config->Write("/Prefs/IntercomPass", "4050");
  // Destroying a wxFileConfig writes its pending changes to disk, so the code 4050 is stored
  // before the call comes in.
  config.reset();
  frame->desktop->SetDnd(true);
  fake::clear();
  iaxc_event e{};
  e.type = IAXC_EVENT_STATE;
  e.ev.call.callNo = 0;
  // Ringing and active without the outgoing flag, so an incoming call.
  e.ev.call.state = IAXC_CALL_STATE_ACTIVE | IAXC_CALL_STATE_RINGING;
  std::strcpy(e.ev.call.remote, "777");
  // The dialled extension carries the code. It equals the IntercomPass stored above, which is what
  // lets the call through while DND is on.
  std::strcpy(e.ev.call.local, "4050");
  std::strcpy(e.ev.call.local_context, "intercom");
  frame->HandleIAXEvent(&e);
  EXPECT_TRUE(fake::calls("iaxc_reject_call_number").empty());
  // Answered once the intercom tone's pause is over.
  harness::PumpUntil([] { return !fake::calls("iaxc_select_call").empty(); }, 5000);
  EXPECT_FALSE(fake::calls("iaxc_select_call").empty());
}

TEST_F(PrefsTest, AlwaysRecordIsOffUntilChosenAndActsOnTheNextAnsweredCall) {
  PrefsDialog dialog(frame);
  EXPECT_FALSE(Control<wxCheckBox>(&dialog, "AlwaysRecord")->GetValue()) << "off by default";
  // Takes one call through its whole life: ringing, answered and selected, then free. Ending it
  // leaves nothing behind for the next call.
  auto answer = [this](int call) {
    for (const int state :
         {IAXC_CALL_STATE_ACTIVE | IAXC_CALL_STATE_RINGING,
          IAXC_CALL_STATE_ACTIVE | IAXC_CALL_STATE_COMPLETE | IAXC_CALL_STATE_SELECTED,
          IAXC_CALL_STATE_FREE}) {
      iaxc_event e = fake::state_event(call, state, "777", "Ida");
      frame->HandleIAXEvent(&e);
    }
  };
  fake::clear();
  // The control case, with the box still clear: the same sequence of states must start no
  // recording.
  answer(0);
  EXPECT_TRUE(fake::calls("iaxc_record_start").empty());
  Tick(&dialog, "AlwaysRecord", true);
  EXPECT_EQ(ButtonsOf(&dialog, "SaveMisc", "ApplyMisc", "CancelMisc"), kChanged);
  Click(&dialog, "SaveMisc");
  EXPECT_EQ(std::unique_ptr<wxFileConfig>(theApp::getConfig())->Read("/Prefs/AlwaysRecord", -1L),
            1L);
  // A different call number from the first, so that the argument checked below can be told apart
  // from a fixed 0.
  answer(1);
  // Fatal, because the next line reads the first entry.
  ASSERT_EQ(fake::calls("iaxc_record_start").size(), 1u) << "without a restart";
  EXPECT_EQ(fake::calls("iaxc_record_start")[0].args[0], "1");
}

}  // namespace
