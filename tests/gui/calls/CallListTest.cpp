// The call list against the engine test double: row texts and tones for
// every kind of state event, the Phone Book, intercom calls and the row
// handlers driven with the mouse.
#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/ffile.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/statusbr.h>
#include <wx/textdlg.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Bridge.h"
#include "app/SteadyClock.h"
#include "audio/Tones.h"
#include "calls/Appearances.h"
#include "calls/CallList.h"
#include "calls/IntercomAnswer.h"
#include "calls/PhoneBookLearning.h"
#include "desktop/DesktopSide.h"
#include "gui/harness.h"
#include "history/CallLog.h"
#include "history/History.h"
#include "tests/gui/calls/CallStates.h"

namespace {

using namespace call_states;

// One engine state event in short form. The defaults let a step name only what matters: {1, 0} is
// an event for row 1 with no flags, no format and empty texts, which the tests use to free the
// row.
struct StateStep {
  int call;
  int state;
  const char* remote = "";
  const char* name = "";
  int format = 0;
  const char* local = "";
  const char* context = "";
};

// Make takes the format before the texts, while StateStep keeps it after the name, so the
// arguments are reordered here. Two of the texts swapped would still compile.
iaxc_ev_call_state ToEvent(const StateStep& s) {
  return Make(s.call, s.state, s.format, s.remote, s.name, s.local, s.context);
}

// Builds the real frame on the engine double with three appearances, then feeds events to its call
// list and reads back the cells, the sounds and the recorded engine calls. The tests share the
// global tones and application object, so SetUp gives them known values each time.
class CallListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    tonePath_ = wxFileName::CreateTempFileName("kalvane-entry-tone");
    {
      // The inner scope closes the file before the settings refer to it, so the samples are on
      // disk when a ring tone is loaded from it.
      wxFFile tone(tonePath_, "wb");
      const short samples[4] = {1000, -1000, 2000, -2000};
      tone.Write(samples, sizeof samples);
    }
    // John's entry lets the learning tests show that a known name keeps extension 100, and Tone
    // Caller points at the temporary file so that one caller has a ring tone of its own.
    harness::WriteSettingsFile(
        "[Prefs]\nIntercomPass=letmein\n"
        "[PhoneBook/John]\nExtension=100\n"
        "[PhoneBook/Tone Caller]\nExtension=300\nRingTone=" +
        std::string(tonePath_.utf8_str()) + "\n");
    theApp& app = wxGetApp();
    app.nCalls = 3;
    // The fourth argument is the length of one cadence in samples and the fifth the number of
    // repeats; the busy test expects 8000 and kBusyRepeat from its line. Playing() tells tones
    // apart by their samples, so no two of them may be set up alike.
    Tones().ringTone.Init(880, 960, 16000, 48000, 10);
    Tones().ringBack.Init(440, 480, 16000, 48000, 10);
    Tones().intercom.Init(440, 960, 6000, 6000, 1);
    Tones().busyTone.Init(960, 1240, 4000, 8000, kBusyRepeat);
    Tones().congestionTone.Init(960, 1240, 2000, 4000, kCongestionRepeat);
    // A device's id is its position in this list: Handset 0, Desk Mic 1, Desk Speaker 2, Bell 3.
    // The intercom test expects exactly 1, 2 and 3 after the switch to the speaker, so reordering
    // the list breaks it.
    fake::set_devices({{"Handset", IAXC_AD_INPUT | IAXC_AD_OUTPUT},
                       {"Desk Mic", IAXC_AD_INPUT},
                       {"Desk Speaker", IAXC_AD_OUTPUT},
                       {"Bell", IAXC_AD_RING}},
                      0, 0, 0);
    frame_ = harness::BuildFrame();
    list_ = frame_->calls;
    ASSERT_NE(list_, nullptr);
    app.speakerInputDevice = "Desk Mic";
    app.speakerOutputDevice = "Desk Speaker";
    app.ringDevice = "Bell";
    // The rows read their time from nowMs_, which no test advances, so a call's duration stays at
    // 0:00 however slowly the test runs.
    CallListClock().SetForTests([this] { return nowMs_; });
    // Drops the calls recorded while the frame was being built, so that a test sees only what its
    // own events cause.
    fake::clear();
  }

  void TearDown() override {
    // The clock function holds a pointer to this fixture, so it must be taken out before the
    // fixture is gone.
    CallListClock().SetForTests(nullptr);
    frame_->Destroy();
    wxGetApp().frame = nullptr;
    // wxWidgets defers the deletion of a top-level window to the event loop. Pumping here lets it
    // finish before the next test builds its own frame.
    harness::Pump();
    wxRemoveFile(tonePath_);
  }

  // Goes straight to the list, past the frame. Tests that also need the status bar or the history
  // send their events through frame_->HandleIAXEvent instead.
  void Send(const StateStep& step) { list_->HandleStateEvent(ToEvent(step)); }
  wxString StateOf(int row) const { return list_->GetItemText(row, 1); }
  wxString RemoteOf(int row) const { return list_->GetItemText(row, 2); }

  // The tones still playing, by name, with their ring flags.
  std::vector<std::string> Playing() const {
    const CallTones& tones = Tones();
    const std::pair<const Ringer*, const char*> ringers[] = {
        {&tones.ringTone, "ringTone"}, {&tones.ringBack, "ringBack"},
        {&tones.intercom, "intercom"}, {&tones.callerRingTone, "caller"},
        {&tones.busyTone, "busy"},     {&tones.congestionTone, "congestion"}};
    std::vector<std::string> playing;
    for (const fake::Sound& s : fake::sounds()) {
      if (!s.playing) continue;
      std::string name = "?";
      // The fake knows only samples, so a sound is named by comparing all of them with each tone.
      // One that matches none stays "?" and fails the comparison visibly. The suffix is the ring
      // flag: "ringTone@1" for an incoming call, "ringBack@0" for an outgoing one.
      for (const auto& [ringer, n] : ringers)
        if (s.samples == std::vector<short>(ringer->data, ringer->data + ringer->len)) name = n;
      playing.push_back(name + "@" + std::to_string(s.ring));
    }
    return playing;
  }

  std::string Settings() const { return harness::ReadSettingsFile(); }
  wxString Setting(const wxString& key) const {
    // Opens the settings anew for each read, so the answer comes from what was stored and not from
    // a widget. The caller owns the returned object, hence the unique_ptr. "(absent)" tells a
    // missing key from an empty value.
    std::unique_ptr<wxFileConfig> config(theApp::getConfig());
    return config->Read(key, "(absent)");
  }

  MyFrame* frame_ = nullptr;
  CallList* list_ = nullptr;
  wxString tonePath_;
  int64_t nowMs_ = 1000000;  // the rows' clock
};

TEST_F(CallListTest, ConstructionBuildsColumnsRowsAndFont) {
  ASSERT_EQ(list_->GetColumnCount(), 4);
  ASSERT_EQ(list_->GetItemCount(), 3);
  wxListItem column;
  // GetColumn fills in only the fields named in the mask, so both text and alignment must be asked
  // for before they are compared.
  column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_FORMAT);
  list_->GetColumn(1, column);
  EXPECT_EQ(column.GetText(), "State");
  EXPECT_EQ(column.GetAlign(), wxLIST_FORMAT_CENTRE);
  list_->GetColumn(2, column);
  EXPECT_EQ(column.GetText(), "Remote");
  list_->GetColumn(3, column);
  EXPECT_EQ(column.GetText(), "Quality");
  EXPECT_EQ(list_->GetColumnWidth(0), 20);
  // Wide enough for its longest text, and never narrower than before.
  EXPECT_GE(list_->GetColumnWidth(1), 60);
  // "ring out" is measured in the list's own font, so the check holds whatever the font's real
  // width is on the machine running the test.
  EXPECT_GT(list_->GetColumnWidth(1), list_->GetTextExtent("ring out").x);
  EXPECT_GT(list_->GetColumnWidth(3), list_->GetTextExtent("Quality").x);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list_->GetItemText(i, 0), wxString::Format("%d", i + 1));
    EXPECT_EQ(StateOf(i), "");
  }
  EXPECT_EQ(list_->GetFont().GetPointSize(), 11);
  EXPECT_EQ(list_->GetFont().GetFamily(), wxFONTFAMILY_SWISS);
  // The first row is highlighted from the start. The mouse tests depend on this: a click on row 1
  // changes the selection, while a click on row 0 does not.
  EXPECT_TRUE(list_->GetItemState(0, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED);
}

// A sequence of events and what the list must show and play after the last one. The states vector
// needs an entry for each of the three rows, because the test indexes 0 to 2 without checking its
// size; an empty playing list means silence.
struct ListCase {
  const char* what;
  std::vector<StateStep> steps;
  std::vector<const char*> states;  // State column of rows 0..2 after the steps
  const char* remoteOfLast;         // Remote cell of the last step's row
  std::vector<std::string> playing;
};
// Test names and messages show the case, not its bytes (which hold
// pointers and change on every build).
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.what; }

class CallListTable : public CallListTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(CallListTable, RowsAndTones) {
  const ListCase& c = GetParam();
  for (const StateStep& s : c.steps) Send(s);
  // The Remote column gets what the other three leave, less 5 pixels, and never under 40. With a
  // client width of 400, others of 200 give 195, while others of 380 would leave 15 and so give
  // 40.
  const int others = list_->GetColumnWidth(0) + list_->GetColumnWidth(1) + list_->GetColumnWidth(3);
  EXPECT_EQ(list_->GetColumnWidth(2), std::max(list_->GetClientSize().x - others - 5, 40));
  for (int row = 0; row < 3; ++row) EXPECT_EQ(StateOf(row), wxString(c.states[row])) << row;
  EXPECT_EQ(RemoteOf(c.steps.back().call), wxString(c.remoteOfLast));
  EXPECT_EQ(Playing(), c.playing);
  // The highlight is expected to follow the S flag of the last event. An event without it, such as
  // the one putting a call on hold, must leave its row unselected.
  const bool selected = c.steps.back().state & S;
  EXPECT_EQ(list_->GetItemState(c.steps.back().call, wxLIST_STATE_SELECTED) != 0, selected);
}

// The dial string carries a user and a password in front of the host. The expected cells read "pbx
// <2001>", so neither of the two may show up in the list.
const char* kDial = "alice:s3cret@pbx/2001";

// The states column shows that a connected call reads "active" with S in its last event and "on
// hold" without it. Repeated ringing must not start a second sound, and a codec tag such as
// [u-law] is expected only when an event brought a format the list has a name for.
INSTANTIATE_TEST_SUITE_P(
    Summary, CallListTable,
    ::testing::Values(
        ListCase{"outgoing ringing",
                 {{0, A | O | R | S, "2001", kDial}},
                 {"ring out", "", ""},
                 "pbx <2001>",
                 {"ringBack@0"}},
        ListCase{"outgoing ringing, repeated: one ring-back",
                 {{0, A | O | R | S, "2001", kDial}, {0, A | O | R | S, "2001", kDial}},
                 {"ring out", "", ""},
                 "pbx <2001>",
                 {"ringBack@0"}},
        ListCase{"outgoing answered",
                 {{0, A | O | R | S, "2001", kDial},
                  {0, A | O | C | S, "2001", kDial, IAXC_FORMAT_ULAW}},
                 {"active 0:00", "", ""},
                 "pbx <2001> [u-law]",
                 {}},
        ListCase{"outgoing answered without ringing first",
                 {{0, A | O | S, "2001", kDial}, {0, A | O | C | S, "2001", kDial}},
                 {"active 0:00", "", ""},
                 "pbx <2001>",
                 {}},
        ListCase{"outgoing in progress",
                 {{1, A | O, "2001", kDial}},
                 {"", "calling", ""},
                 "pbx <2001>",
                 {}},
        ListCase{"outgoing complete, deselected: it waits on hold",
                 {{1, A | O | C | S, "2001", kDial}, {1, A | O | C, "2001", kDial}},
                 {"", "on hold 0:00", ""},
                 "pbx <2001>",
                 {}},
        ListCase{"outgoing complete, not selected, another was selected",
                 {{0, A | O | C | S, "2001", kDial}, {1, A | O | C, "2001", kDial}},
                 {"active 0:00", "on hold 0:00", ""},
                 "pbx <2001>",
                 {}},
        ListCase{"hung up", {{0, A | O | R | S, "2001", kDial}, {0, S}}, {"ended", "", ""}, "", {}},
        ListCase{"incoming ringing",
                 {{0, A | R | S, "100", "John", IAXC_FORMAT_GSM, "700", "default"}},
                 {"ring in", "", ""},
                 "John <100> [GSM]",
                 {"ringTone@1"}},
        ListCase{"incoming answered",
                 {{0, A | R | S, "100", "John", 0, "700", "default"},
                  {0, A | C | S, "100", "John", IAXC_FORMAT_GSM, "700", "default"}},
                 {"active 0:00", "", ""},
                 "John <100> [GSM]",
                 {}},
        ListCase{"incoming answered, then not selected: on hold",
                 {{1, A | C | S, "100", "John"}, {1, A | C, "100", "John"}},
                 {"", "on hold 0:00", ""},
                 "John <100>",
                 {}},
        ListCase{"incoming neither ringing nor complete",
                 {{0, A, "100", "John"}},
                 {"connecting", "", ""},
                 "John <100>",
                 {}},
        ListCase{"a second call leaves the first row as it was",
                 {{1, A | C | S, "100", "John"}, {2, A | R, "200", "Front Desk", 0, "700", ""}},
                 {"", "active 0:00", "ring in"},
                 "Front Desk <200>",
                 {"ringTone@1"}},
        ListCase{"clicking a free row while a call rings",
                 {{1, A | R, "100", "John", 0, "700", ""}, {0, S}},
                 {"", "ring in", ""},
                 "",
                 {}},
        ListCase{"no caller ID",
                 {{0, A | R | S, "unknown", "unknown", 0x800, "unknown", ""}},
                 {"ring in", "", ""},
                 "unknown <unknown>",
                 {"ringTone@1"}}),
    [](const ::testing::TestParamInfo<ListCase>& instance) {
      // Test names may hold only letters, digits and underscores, so other characters become '_':
      // "outgoing ringing, repeated: one ring-back" turns into
      // "outgoing_ringing__repeated__one_ring_back". Two cases must not come out the same, because
      // the names have to be unique. The cast keeps a negative char away from isalnum.
      std::string name;
      for (const char* p = instance.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST_F(CallListTest, BusyAndCongestionPlayAFewCadencesBesideTheRowsText) {
  const struct {
    calls::EndTone tone;
    const char* name;
    long cadenceSamples;
    int repeat;
  } cases[] = {{calls::EndTone::kBusy, "busy", 8000, kBusyRepeat},
               {calls::EndTone::kCongestion, "congestion", 4000, kCongestionRepeat}};
  for (const auto& c : cases) {
    fake::clear();
    Send({0, A | O | R | S, "2001", kDial});
    // The failure is noted before the event that frees the row. That event then shows the noted
    // state and text, replaces the ring-back with the given tone and leaves the row explained
    // instead of blank.
    list_->NoteFailure(0, c.name, "2001 cannot take the call", c.tone);
    Send({0, S});
    EXPECT_EQ(StateOf(0), c.name);
    EXPECT_EQ(RemoteOf(0), "2001 cannot take the call");
    EXPECT_EQ(Playing(), (std::vector<std::string>{std::string(c.name) + "@0"}));
    const fake::Sound sound = fake::sounds().back();  // a copy: sounds() returns one
    EXPECT_EQ(sound.len, c.cadenceSamples) << c.name << ": one cadence a pass";
    EXPECT_EQ(sound.repeat, c.repeat) << c.name << ": it stops after its cadences";
    // Another call's event does not start it again; a new call stops it.
    const size_t started = fake::sounds().size();
    // This event touches row 1 only. The number of sounds ever started must stay the same, which
    // also catches a tone that was stopped and begun again.
    Send({1, A | C, "100", "John"});
    EXPECT_EQ(fake::sounds().size(), started) << c.name;
    Send({0, A | O | R | S, "2001", kDial});
    EXPECT_EQ(Playing(), (std::vector<std::string>{"ringBack@0"})) << c.name;
    // Frees both rows so that the congestion pass starts from the same state as the busy one.
    Send({0, S});
    Send({1, 0});
  }
}

// Three appearances make 0 to 2 the valid numbers, so 7 and -1 fall off either end. Such an event
// must change no row and start no sound.
TEST_F(CallListTest, OutOfRangeAppearanceIsIgnored) {
  Send({7, A | R, "1", "x"});
  Send({-1, A | R, "1", "x"});
  for (int row = 0; row < 3; ++row) EXPECT_EQ(StateOf(row), "");
  EXPECT_TRUE(fake::sounds().empty());
}

TEST_F(CallListTest, NewCallerIsLearnedOnce) {
  Send({0, A | R | S, "2001", "Front Desk", 0, "700", "default"});
  EXPECT_EQ(Setting("/PhoneBook/Front Desk/Extension"), "2001") << Settings();
  EXPECT_NE(frame_->extensionCombo->FindString("Front Desk", true), wxNOT_FOUND)
      << "the Extension box lists the learned name at once";
  EXPECT_EQ(Tones().callerRingToneFile, "");
  EXPECT_EQ(Playing(), std::vector<std::string>{"ringTone@1"});
  // The second call finds the learned entry: no tone of its own.
  Send({0, S});
  // The same name calls from another number, 2002. The stored 2001 has to survive, or a later
  // caller could take over an entry simply by using its name.
  Send({0, A | R | S, "2002", "Front Desk", 0, "700", "default"});
  EXPECT_EQ(Setting("/PhoneBook/Front Desk/Extension"), "2001") << "found, not relearned";
  EXPECT_EQ(Playing(), std::vector<std::string>{"ringTone@1"});
}

// Names become group names in the settings, where '/' separates groups and ".." goes up one:
// "../Prefs" below /PhoneBook would lead to /Prefs. Others match John in another case or carry a
// line break with a section header. The calls must still ring as usual, and the whole file is
// compared to catch a write in any group.
TEST_F(CallListTest, CallerNamesThatMustNotBeLearned) {
  const std::string before = Settings();
  for (const char* name :
       {"", ".", "..", "/", "Accounts/work", "../Prefs", "john", "JOHN", "x]\n[Accounts/evil"}) {
    Send({0, A | R | S, "666", name, 0, "700", "default"});
    EXPECT_EQ(StateOf(0), "ring in") << name;
    EXPECT_EQ(Playing(), std::vector<std::string>{"ringTone@1"}) << name;
    // Frees the row so that the next name arrives as a new call and not as a change to the one
    // still ringing.
    Send({0, S});
  }
  EXPECT_EQ(Settings(), before) << "John's Extension must stay 100";
}

TEST_F(CallListTest, OnlyAPlainNumberIsLearned) {
  const std::string before = Settings();
  // What a caller could make us dial: another host, a user, a password.
  for (const char* number :
       {"mallory:x@127.0.0.5:40999/666", "666@evil", "1:2", "100/200", "12 34", "1\n[Prefs]", ""}) {
    Send({0, A | R | S, number, "Helpdesk", 0, "700", "default"});
    EXPECT_EQ(StateOf(0), "ring in") << number;
    Send({0, S});
  }
  EXPECT_EQ(Settings(), before) << "a poisoned number was learned";
  // The accepted counterpart: digits, letters, '*', '#', '+' and '-' together count as a plain
  // number. It uses the same name as the refused ones, which shows that the number alone kept them
  // out.
  Send({0, A | R | S, "*86#+12ext-3", "Helpdesk", 0, "700", "default"});
  EXPECT_EQ(Setting("/PhoneBook/Helpdesk/Extension"), "*86#+12ext-3");
  EXPECT_EQ(Setting("/PhoneBookLearned/0000000001/Name"), "Helpdesk") << "marked as learned";
}

// A caller's own tone is loaded into one shared slot. The stranger's call that follows must clear
// it, or the stranger would ring with Tone Caller's sound.
TEST_F(CallListTest, EntryRingToneThenStandardToneForStrangers) {
  Send({0, A | R | S, "300", "Tone Caller", 0, "700", "default"});
  const CallTones& tones = Tones();
  EXPECT_EQ(tones.callerRingToneFile, tonePath_);
  EXPECT_EQ(tones.callerRingTone.len, 8) << "the 8-byte file, as samples";
  EXPECT_EQ(tones.callerRingTone.repeat, 10);
  EXPECT_EQ(tones.callerRingTone.data[0], 1000);
  EXPECT_EQ(Playing(), std::vector<std::string>{"caller@1"});
  Send({0, A | C | S, "300", "Tone Caller", 0, "700", "default"});
  EXPECT_TRUE(Playing().empty());
  Send({0, S});
  Send({0, A | R | S, "555", "Stranger", 0, "700", "default"});
  EXPECT_EQ(tones.callerRingToneFile, "");
  EXPECT_EQ(Playing(), std::vector<std::string>{"ringTone@1"});
}

TEST_F(CallListTest, IntercomWithTheRightPasswordAnswersOnTheSpeaker) {
  // The intercom context picks this path, and the local field carries what was dialled, to be
  // compared with IntercomPass from the settings. The sound is the intercom tone, not the normal
  // ring.
  Send({1, A | R, "42", "Door", 0, "letmein", "intercom"});
  EXPECT_EQ(StateOf(1), "ring in");
  EXPECT_EQ(Playing(), std::vector<std::string>{"intercom@1"});
  // The tone sounds through a pause on a timer (no sleep): then the answer.
  ASSERT_TRUE(harness::PumpUntil([] { return !fake::calls("iaxc_select_call").empty(); }, 5000));
  std::vector<std::string> order;
  // Queries of the device list change nothing and may come at any point, so they are left out. The
  // remaining calls must come in this order, with the call unquelched before it is selected and
  // the devices switched last.
  for (const fake::Call& c : fake::calls())
    if (c.name != "iaxc_audio_devices_get")
      order.push_back(c.name + "(" + (c.args.empty() ? "" : c.args[0]) + ")");
  const std::vector<std::string> expected = {"iaxc_play_sound(6000)", "iaxc_unquelch(1)",
                                             "iaxc_select_call(1)", "iaxc_audio_devices_set(1)"};
  EXPECT_EQ(order, expected);
  int input, output, ring;
  // The three device names set up by the fixture must have been resolved to their positions in the
  // fake's list.
  fake::selected_devices(&input, &output, &ring);
  EXPECT_EQ(input, 1);
  EXPECT_EQ(output, 2);
  EXPECT_EQ(ring, 3);
  EXPECT_TRUE(frame_->speakerMode);
  // The engine reports the call ringing and selected before it is answered:
  // no second tone, no second answer.
  fake::clear();
  Send({1, A | R | S, "42", "Door", 0, "letmein", "intercom"});
  EXPECT_TRUE(fake::calls("iaxc_millisleep").empty());
  Send({1, A | C | S, "42", "Door", 0, "letmein", "intercom"});
  EXPECT_EQ(StateOf(1), "active 0:00");
  EXPECT_TRUE(list_->GetItemState(1, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED);
}

// The password has to match exactly, so another case is refused. With none set, or an empty one,
// the intercom is off, even though an empty dialled text would equal it. The call stays in its row
// as "ring in" without a sound.
TEST_F(CallListTest, IntercomWithoutTheRightPasswordStaysSilent) {
  const struct {
    const char* settings;
    const char* dialled;
  } cases[] = {{"[Prefs]\nIntercomPass=letmein\n", "wrong"},
               {"[Prefs]\nIntercomPass=letmein\n", "LETMEIN"},
               {"[Prefs]\n", ""},
               {"[Prefs]\nIntercomPass=\n", ""}};
  for (const auto& c : cases) {
    // Replaces the whole settings file while the frame stays up, so the phone book entries are
    // gone for this pass as well.
    harness::WriteSettingsFile(c.settings);
    fake::clear();
    Send({0, A | R, "42", "Door", 0, c.dialled, "intercom"});
    EXPECT_EQ(StateOf(0), "ring in") << c.settings;
    EXPECT_TRUE(Playing().empty()) << c.settings;
    EXPECT_TRUE(fake::calls("iaxc_select_call").empty()) << c.settings;
    EXPECT_FALSE(frame_->speakerMode);
    Send({0, 0});
  }
}

// The rows under the real mouse.
class CallListMouse : public CallListTest {
 protected:
  void SetUp() override {
    CallListTest::SetUp();
    frame_->Raise();
    // Clicks of an earlier test must not count towards a double-click here.
    harness::PumpUntil([] { return false; }, 600);
  }
  // The list reports a row's rectangle in its own coordinates, while the simulator moves the
  // pointer in screen coordinates, hence the conversion.
  wxPoint RowCentre(int row) {
    wxRect rect;
    list_->GetItemRect(row, rect);
    return list_->ClientToScreen(rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2));
  }
  void Click(int row, int button = wxMOUSE_BTN_LEFT) {
    sim_.MouseMove(RowCentre(row));
    // Lets the window handle the move before the button goes down, so that the click lands on the
    // intended row.
    harness::Pump();
    sim_.MouseClick(button);
  }
  wxUIActionSimulator sim_;
};

TEST_F(CallListMouse, SelectingARowUnquelchesAndSelectsIt) {
  Click(1);
  ASSERT_TRUE(harness::PumpUntil([] { return !fake::calls("iaxc_select_call").empty(); }));
  EXPECT_EQ(harness::ArgsOf("iaxc_unquelch"), (std::vector<std::vector<std::string>>{{"1"}}));
  EXPECT_EQ(harness::ArgsOf("iaxc_select_call"), (std::vector<std::vector<std::string>>{{"1"}}));
}

// Highlighting a row from code raises the same wxListCtrl selection event as a user's click. The
// handler has to tell them apart, since selecting a ringing call in the engine answers it.
TEST_F(CallListMouse, StateEventsNeverSelectThroughTheRow) {
  // Row 2 is not highlighted; the engine reports it selected and ringing.
  Send({2, A | R | S, "100", "John", 0, "700", ""});
  harness::Pump();
  EXPECT_TRUE(fake::calls("iaxc_select_call").empty()) << "would answer the call";
}

TEST_F(CallListMouse, DoubleClickHangsUp) {
  sim_.MouseMove(RowCentre(0));
  harness::Pump();
  sim_.MouseDblClick();
  EXPECT_TRUE(harness::PumpUntil([] { return !fake::calls("iaxc_dump_call").empty(); }));
}

TEST_F(CallListMouse, RightClickTransfersTheRowItsTitleNumbersFromOne) {
  Send({0, A | C | S, "100", "John"});
  Send({1, A | C, "200", "Ann"});
  harness::ModalRecorder dialogs(wxID_OK);
  // Longer than the transfer accepts: of these 300 characters only the first 255 may reach the
  // engine.
  const std::string target(300, 'x');
  // Runs while the dialog is up and types the target into it, before the recorder closes it with
  // the chosen answer.
  dialogs.onShow = [&](wxDialog* d) {
    if (auto* entry = dynamic_cast<wxTextEntryDialog*>(d)) entry->SetValue(target);
  };
  Click(0, wxMOUSE_BTN_RIGHT);
  ASSERT_TRUE(harness::PumpUntil([&] { return !dialogs.shown.empty(); }));
  EXPECT_EQ(dialogs.shown[0].title, "Transfer Call 1");
  const auto transfers = harness::ArgsOf("iaxc_blind_transfer_call");
  ASSERT_EQ(transfers.size(), 1u);
  // The title counts from one for the user, but the engine must get the appearance number, which
  // starts at zero.
  EXPECT_EQ(transfers[0][0], "0");
  EXPECT_EQ(transfers[0][1], target.substr(0, 255));

  dialogs.answer = wxID_CANCEL;
  Click(1, wxMOUSE_BTN_RIGHT);
  ASSERT_TRUE(harness::PumpUntil([&] { return dialogs.shown.size() == 2; }));
  EXPECT_EQ(dialogs.shown[1].title, "Transfer Call 2");
  harness::Pump();
  EXPECT_EQ(harness::ArgsOf("iaxc_blind_transfer_call").size(), 1u) << "Cancel transfers nothing";

  // A free appearance offers nothing to transfer.
  Send({1, 0});
  Click(1, wxMOUSE_BTN_RIGHT);
  // No dialog is expected, so there is nothing to wait for. The loop runs its full 300 ms to give
  // an unwanted one time to appear.
  harness::PumpUntil([] { return false; }, 300);
  EXPECT_EQ(dialogs.shown.size(), 2u);
}

// The row is already highlighted, so a click brings no change of selection. Answering must
// therefore not depend on the selection event alone, or this call could not be taken by clicking
// it.
TEST_F(CallListMouse, ClickingTheHighlightedRowAnswersItsRingingCall) {
  Send({0, A | R | S, "100", "John", 0, "700", ""});
  ASSERT_TRUE(list_->GetItemState(0, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED);
  fake::clear();
  Click(0);
  EXPECT_TRUE(harness::PumpUntil([] { return !fake::calls("iaxc_select_call").empty(); }));
  EXPECT_EQ(harness::ArgsOf("iaxc_select_call"), (std::vector<std::vector<std::string>>{{"0"}}));
}

// A call the server refuses says why in its row, in words a user can act
// on with the server's own beside them, until the appearance is used again;
// the history keeps the result, the reason and the account dialled through.
TEST_F(CallListTest, ARefusedCallSaysWhyInItsRowAndTheHistory) {
  frame_->AllowG722 = frame_->AllowSpeexWB = frame_->AllowOpus = false;  // GSM only
  // These helpers go through the frame and not the list, because the status bar text and the
  // history entry are checked too.
  auto state = [&](int call, int flags, const char* remote = "", const char* name = "") {
    iaxc_event e{};
    e.type = IAXC_EVENT_STATE;
    e.ev.call = Make(call, flags, 0, remote, name);
    frame_->HandleIAXEvent(&e);
  };
  auto text = [&](int call, const char* message) {
    iaxc_event e{};
    e.type = IAXC_EVENT_TEXT;
    e.ev.text.type = IAXC_TEXT_TYPE_STATUS;
    e.ev.text.callNo = call;
    // Copies one byte less than the buffer holds. The event was zeroed above, so the message ends
    // with a null even when it is cut.
    std::strncpy(e.ev.text.message, message, sizeof e.ev.text.message - 1);
    frame_->HandleIAXEvent(&e);
  };
  // The account is noted before the call's first event, so that it can be put on the history entry
  // checked below.
  calls::NoteDialledAccount(0, "office");
  state(0, A | O | S, "600", "127.0.0.1:4569/600");
  text(0, "Call to 600 at 127.0.0.1:4569 rejected: Unable to negotiate codec");
  // The reason came in the text event just before. This freeing event is where the row stops
  // following the call and shows why it ended.
  state(0, S);
  const wxString why =
      "The server accepts none of the codecs you allow (GSM). Allow u-law or a-law in "
      "Preferences > Codecs. (The server said: \"Unable to negotiate codec\")";
  EXPECT_EQ(RemoteOf(0), why);
  EXPECT_EQ(StateOf(0), "rejected");
  EXPECT_EQ(frame_->GetStatusBar()->GetStatusText(0), why);
  // Other rows' events and repeated free events leave it.
  state(1, A | R, "200", "Bob");
  state(1, 0);
  state(0, S);
  EXPECT_EQ(RemoteOf(0), why);
  EXPECT_EQ(StateOf(0), "rejected");

  // A reference to the live list, not a copy: the last check of this test reads the second call
  // through it.
  const auto& kept = history::Current().calls();
  // Looks the call up by number, since the call on row 1 has come and gone as well and the
  // position would say little.
  auto refused = std::find_if(kept.begin(), kept.end(),
                              [](const history::Call& c) { return c.number == "600"; });
  ASSERT_NE(refused, kept.end());
  EXPECT_EQ(refused->result, "rejected");
  EXPECT_EQ(wxString::FromUTF8(refused->reason), why);
  EXPECT_EQ(refused->account, "office");

  // The appearance used again: the new call's texts.
  state(0, A | O | S, "601", "127.0.0.1:4569/601");
  EXPECT_EQ(StateOf(0), "calling");
  EXPECT_FALSE(RemoteOf(0).Contains("codecs")) << RemoteOf(0);
  state(0, S);
  EXPECT_EQ(RemoteOf(0), "") << "given up before an answer: nothing to explain";
  EXPECT_EQ(kept.back().result, "no answer");
}

using Args = std::vector<std::vector<std::string>>;

// Where a fake call appears in the recorded order; -1 when it does not.
long IndexOf(const std::string& name, const std::string& firstArg) {
  const std::vector<fake::Call> all = fake::calls();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].name == name && !all[i].args.empty() && all[i].args[0] == firstArg)
      return static_cast<long>(i);
  return -1;
}

TEST_F(CallListTest, IntercomAnswersAfterThePauseWhileTheWindowGoesOn) {
  // Real time, not the fixture's frozen clock, since the pause runs on a real timer.
  const auto rang = std::chrono::steady_clock::now();
  Send({1, A | R, "42", "Door", 0, "letmein", "intercom"});
  EXPECT_TRUE(fake::calls("iaxc_select_call").empty()) << "answered before the tone's pause";
  // An engine event arriving in the pause is handled by the window then,
  // not after the answer: row 0 starts ringing out.
  iaxc_event other{};
  other.type = IAXC_EVENT_STATE;
  other.ev.call = ToEvent({0, A | O | R, "200", "Desk", 0, "", "default"});
  // The queue takes ownership of the event, and the frame handles it once the loop runs, just as
  // it would one from the engine during the pause.
  wxQueueEvent(frame_, new EngineEvent(other));
  ASSERT_TRUE(harness::PumpUntil([] { return !fake::calls("iaxc_select_call").empty(); }, 5000));
  const auto waited = std::chrono::steady_clock::now() - rang;
  EXPECT_EQ(StateOf(0), "ring out");
  // 48000 is the length of the ring-back set up by the fixture, which tells this sound from the
  // 6000-sample intercom tone.
  const long ringBack = IndexOf("iaxc_play_sound", "48000");
  ASSERT_GE(ringBack, 0) << "the event in the pause started no ring-back";
  EXPECT_LT(ringBack, IndexOf("iaxc_select_call", "1")) << "the event waited for the pause";
  // Allows 10 ms less than the pause, because a timer may fire slightly early by this clock.
  EXPECT_GE(waited, std::chrono::milliseconds(calls::IntercomAnswer::kPauseMs - 10));
  EXPECT_EQ(harness::ArgsOf("iaxc_select_call"), (Args{{"1"}}));
  EXPECT_TRUE(frame_->speakerMode);
}

// The second call arrives while the first still waits. It must not take the first one's place, and
// both are answered in the order they rang.
TEST_F(CallListTest, TwoIntercomCallsInOnePauseAreBothAnswered) {
  Send({0, A | R, "41", "Gate", 0, "letmein", "intercom"});
  Send({1, A | R, "42", "Door", 0, "letmein", "intercom"});
  ASSERT_TRUE(harness::PumpUntil([] { return fake::calls("iaxc_select_call").size() == 2; }, 5000));
  EXPECT_EQ(harness::ArgsOf("iaxc_select_call"), (Args{{"0"}, {"1"}}));
}

// Each case starts the pause and then settles the call another way. When the pause runs out, the
// timer must see that the call no longer rings and leave both the engine and the speaker alone.
TEST_F(CallListTest, AnIntercomCallSettledInThePauseIsNotAnsweredAgain) {
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    Args selected;  // iaxc_select_call in all
  };
  const Case cases[] = {
      {"the caller hung up",
       [this] {
         Send({1, 0});
       },
       {}},
      {"refused by the engine",
       [this] {
         Send({1, A});
       },
       {}},
      {"answered by hand",
       [this] {
         // Answering by hand selects the call once itself, so this case expects one entry. A
         // second would mean the timer had answered it again.
         EXPECT_TRUE(list_->Answer(1));
         Send({1, A | C | S, "42", "Door", 0, "letmein", "intercom"});
       },
       {{"1"}}},
  };
  for (const Case& c : cases) {
    fake::clear();
    frame_->speakerMode = false;
    Send({1, A | R, "42", "Door", 0, "letmein", "intercom"});
    // Shows that the intercom path really began. Without this, the missing answer below would
    // prove nothing.
    ASSERT_EQ(fake::calls("iaxc_play_sound").size(), 1u) << c.what;
    c.meanwhile();
    // Runs the loop 500 ms past the pause, long enough for a timer left running to show itself.
    harness::PumpUntil([] { return false; }, calls::IntercomAnswer::kPauseMs + 500);
    EXPECT_EQ(harness::ArgsOf("iaxc_select_call"), c.selected) << c.what;
    EXPECT_FALSE(frame_->speakerMode) << c.what;
    Send({1, 0});
  }
}

// One Answer for every way a user or the intercom takes a call.
class CallListAnswer : public CallListMouse {
 protected:
  // A failed ASSERT leaves only this helper, so the test goes on and then fails at its own checks.
  void ClickControl(const char* name) {
    wxWindow* w = frame_->FindWindow(name);
    ASSERT_NE(w, nullptr) << name;
    sim_.MouseMove(w->GetScreenRect().GetPosition() + w->GetSize() / 2);
    harness::Pump();
    sim_.MouseClick();
  }
};

TEST_F(CallListAnswer, EveryWayReachesTheEngineTheSameWay) {
  struct Way {
    const char* how;
    const char* context;  // of the ringing call
    std::function<void(int)> answer;
  };
  // The first three ways act on an ordinary ringing call. The intercom entry does nothing itself,
  // because its event alone starts the pause that ends in the answer.
  const Way ways[] = {
      {"row click", "default", [this](int n) { Click(n); }},
      {"Dial button", "default", [this](int) { ClickControl("Dial"); }},
      {"notification", "default", [this](int n) { frame_->desktop->Answer(n); }},
      {"intercom", "intercom", [](int) {}},
  };
  for (const Way& way : ways) {
    const int n = 1;
    harness::PumpUntil([] { return false; }, 600);  // no double click with the last way
    fake::clear();
    Send({n, A | R, "42", "Door", 0, "letmein", way.context});  // the intercom's pause starts
    way.answer(n);
    EXPECT_TRUE(harness::PumpUntil([] { return !fake::calls("iaxc_select_call").empty(); }, 5000))
        << way.how;
    // Whole argument lists are compared, so a way that unquelched or selected twice, or chose
    // another row, would fail as well as one that did nothing.
    EXPECT_EQ(harness::ArgsOf("iaxc_unquelch"), (Args{{"1"}})) << way.how;
    EXPECT_EQ(harness::ArgsOf("iaxc_select_call"), (Args{{"1"}})) << way.how;
    Send({n, 0});
  }
}

TEST_F(CallListTest, ALateAnswerLeavesTheCallBeingTalkedOn) {
  Send({0, A | C | S, "100", "John"});
  Send({1, A | R, "42", "Door", 0, "700", "default"});
  Send({1, 0});  // the caller gave up; its notification may still be up
  // Row 1 was just freed, row 2 never had a call, and -1 and 3 lie outside the three rows. Each
  // must be refused through both the list and the notification, so that the call on row 0 keeps
  // the engine's selection.
  for (int n : {1, 2, -1, 3}) {
    fake::clear();
    EXPECT_FALSE(list_->Answer(n)) << n;
    frame_->desktop->Answer(n);
    EXPECT_TRUE(fake::calls("iaxc_select_call").empty()) << n;
    EXPECT_TRUE(fake::calls("iaxc_unquelch").empty()) << n;
  }
}

}  // namespace
