// Bytes that are no text, through every road that outside text takes into
// the window: a caller's name and number, a server's refusal, a TEXT frame,
// an iax: link handed over, a settings line, the history file, a device
// name. None may trip a toolkit check (the harness fails the test on any),
// everything shown must be valid UTF-8, and the next call still rings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/Assertions.h"
#include "app/Bridge.h"
#include "app/Utf8.h"
#include "audio/SetAudioDevices.h"
#include "audio/Tones.h"
#include "calls/CallList.h"
#include "gui/harness.h"
#include "history/CallLog.h"
#include "history/HistoryDialog.h"
#include "link/HandOver.h"
#include "link/Links.h"
#include "tests/gui/calls/CallStates.h"

namespace {

using namespace call_states;

struct BadBytes {
  const char* what;
  std::string bytes;
};
// Test names and messages show the case, not its bytes (which hold
// pointers and change on every build).
void PrintTo(const BadBytes& c, std::ostream* os) { *os << c.what; }

// Each case is put between "a" and "b" where it is used.
const BadBytes kBad[] = {
    {"beyond Unicode (U+110000)", "\xF4\x90\x80\x80"},
    {"a surrogate (U+D800)", "\xED\xA0\x80"},
    {"a surrogate pair spelt in UTF-8", "\xED\xA0\xBD\xED\xB2\xA9"},
    {"overlong slash", "\xC0\xAF"},
    {"overlong NUL", "\xC0\x80"},
    {"truncated three-byte form", "\xE2\x82"},
    {"stray continuation bytes", "\x80\xBF"},
    {"five-byte form", "\xF8\x88\x80\x80\x80"},
    {"FE FF", "\xFE\xFF"},
    {"Latin-1", "\xE9"},
    {"a control character", "\x1B[2J"},
    {"NUL inside", std::string("x\0y", 3)},
};

std::string CaseName(const testing::TestParamInfo<BadBytes>& info) {
  std::string name;
  for (char c : std::string(info.param.what))
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

std::string Around(const BadBytes& c) { return "a" + c.bytes + "b"; }

bool ValidText(const wxString& text) {
  // Every character is one UTF-8 can carry, so GTK never gets bad bytes.
  for (wxUniChar c : text) {
    const auto v = c.GetValue();
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
  }
  return utf8::IsValid(utf8::Encode(text));
}

void CopyField(char (&field)[IAXC_EVENT_BUFSIZ], const std::string& bytes) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, bytes.data(), std::min(bytes.size(), sizeof field - 1));
}

TEST(Utf8, DecodingReplacesEachBadSequenceOnce) {
  const struct {
    std::string in;
    const char* out;  // UTF-8
  } cases[] = {
      {"a\xF4\x90\x80\x80"
       "b",
       "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
      {"a\xED\xA0\x80"
       "b",
       "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
      {"a\xC0\xAF"
       "b",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
      {"a\xE2\x82", "a\xEF\xBF\xBD"},  // a truncated sequence is one
      {"\xE2\x82\xAC \xF0\x9F\x94\x92 \xC3\xBC", "\xE2\x82\xAC \xF0\x9F\x94\x92 \xC3\xBC"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF is the last one
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::Encode(utf8::Decode(c.in)), c.out) << c.in;
    EXPECT_EQ(utf8::IsValid(c.in), c.in == c.out) << c.in;
  }
}

TEST(Utf8, EncodingNeverAssertsAndIsAlwaysValid) {
  wxString text = "x";
  text += wxUniChar(0x110000);
  text += wxUniChar(0xD800);
  text += wxUniChar(0xDFFF);
  text += wxUniChar(0x20AC);
  EXPECT_EQ(utf8::Encode(text), "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xE2\x82\xAC");
  EXPECT_EQ(utf8::OneLine("a\nb\tc\x7f"), wxString::FromUTF8("a\xEF\xBF\xBD"
                                                             "b\xEF\xBF\xBD"
                                                             "c\xEF\xBF\xBD"));
}

// The released program logs a toolkit check that fails; no box comes up.
TEST(Assertions, AFailedToolkitCheckGoesToTheLogNotToABox) {
  harness::ModalRecorder modals;
  wxAssertHandler_t previous = wxSetAssertHandler(nullptr);
  SendToolkitAssertionsToLog();
  testing::internal::CaptureStderr();
  const int before = ToolkitAssertions();
  wxString beyond;
  beyond += wxUniChar(0x110000);
  const wxScopedCharBuffer bytes = beyond.utf8_str();  // the conversion that used to end it all
  const std::string log = testing::internal::GetCapturedStderr();
  wxSetAssertHandler(previous);
  EXPECT_EQ(bytes.length(), 0u);
  EXPECT_EQ(ToolkitAssertions(), before + 1);
  EXPECT_NE(log.find("toolkit check failed"), std::string::npos) << log;
  EXPECT_TRUE(modals.shown.empty());
}

class HostileText : public testing::TestWithParam<BadBytes> {
 protected:
  void SetUp() override {
    fake::reset();
    harness::WriteSettingsFile("[Prefs]\nNotifications=0\n");
    Tones().ringTone.Init(880, 960, 16000, 48000, 10);
    frame = harness::BuildFrame();
    frame->timer.reset();
    iaxc_set_event_callback(on_callback);
  }
  void TearDown() override {
    iaxc_set_event_callback(nullptr);
    harness::CloseFrame();
  }
  void Deliver(const iaxc_event& e) {
    fake::inject(e);
    harness::Pump();
  }
  wxString Status() const { return frame->GetStatusBar()->GetStatusText(0); }
  wxString Remote(int row) const { return frame->calls->GetItemText(row, 2); }

  // A normal call rings on appearance 1 and then goes; the window shows it.
  void NextCallStillRings() {
    fake::clear();
    Deliver(fake::state_event(1, A | R, "2002", "Next"));
    EXPECT_EQ(Remote(1), "Next <2002>");
    EXPECT_FALSE(fake::calls("iaxc_play_sound").empty()) << "the ring tone starts";
    Deliver(fake::state_event(1, 0));
    EXPECT_EQ(Remote(1), "");
  }

  MyFrame* frame = nullptr;
};

TEST_P(HostileText, CallerNameAndNumberOfARingingCall) {
  iaxc_event e = fake::state_event(0, A | R, "", "");
  CopyField(e.ev.call.remote, Around(GetParam()));
  CopyField(e.ev.call.remote_name, "N" + Around(GetParam()));
  CopyField(e.ev.call.local, Around(GetParam()));
  CopyField(e.ev.call.local_context, Around(GetParam()));
  Deliver(e);
  EXPECT_TRUE(ValidText(Remote(0))) << GetParam().what;
  EXPECT_TRUE(Remote(0).StartsWith("N")) << GetParam().what;
  Deliver(fake::state_event(0, 0));  // it goes unanswered: a missed call in the history
  const history::History& h = history::Current();
  ASSERT_FALSE(h.calls().empty());
  EXPECT_TRUE(utf8::IsValid(h.calls().back().name)) << GetParam().what;
  EXPECT_TRUE(utf8::IsValid(h.calls().back().number)) << GetParam().what;
  // The history dialog shows it too.
  harness::ModalRecorder modals;
  HistoryDialog dialog(frame);
  NextCallStillRings();
}

TEST_P(HostileText, ARefusalTextAndATextFrameInACall) {
  Deliver(fake::state_event(0, A | C, "2001", "Bob"));
  iaxc_event text = fake::text_event("", IAXC_TEXT_TYPE_ERROR);
  CopyField(text.ev.text.message, "Registration refused: " + Around(GetParam()));
  Deliver(text);
  EXPECT_TRUE(ValidText(Status())) << GetParam().what;
  EXPECT_TRUE(Status().StartsWith("Registration refused: a")) << GetParam().what;
  text.ev.text.type = IAXC_TEXT_TYPE_IAX;
  text.ev.text.callNo = 0;
  CopyField(text.ev.text.message, Around(GetParam()));
  Deliver(text);
  EXPECT_TRUE(ValidText(Status())) << GetParam().what;
  Deliver(fake::state_event(0, 0));
  NextCallStillRings();
}

TEST_P(HostileText, AFieldFilledToTheLastByte) {
  // No terminator inside the field: the text stops at its end.
  iaxc_event e = fake::state_event(0, A | R, "", "");
  std::string fill;
  while (fill.size() < IAXC_EVENT_BUFSIZ) fill += GetParam().bytes + "z";
  std::memcpy(e.ev.call.remote_name, fill.data(), IAXC_EVENT_BUFSIZ);
  Deliver(e);
  EXPECT_TRUE(ValidText(Remote(0))) << GetParam().what;
  Deliver(fake::state_event(0, 0));
  NextCallStillRings();
}

TEST_P(HostileText, ALinkHandedToTheRunningWindow) {
  links::StartListening();
  const std::string socket = handover::SocketPath(utf8::Encode(wxGetHomeDir()));
  std::string escaped;
  for (unsigned char c : GetParam().bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    escaped += hex;
  }
  for (const std::string& link : {"iax:pbx/2" + GetParam().bytes + "1", "iax:pbx/2" + escaped + "1",
                                  "iax:pbx/2001?" + escaped}) {
    std::string why;
    const bool taken = handover::Send(socket, link, &why);
    harness::Pump();
    EXPECT_FALSE(taken) << GetParam().what << ": " << link;
    EXPECT_TRUE(utf8::IsValid(why)) << why;
  }
  EXPECT_TRUE(fake::calls("iaxc_call").empty()) << "nothing is dialled";
  EXPECT_TRUE(ValidText(Status()));
  links::StopListening();
  NextCallStillRings();
}

TEST_P(HostileText, ADeviceName) {
  const std::string name = Around(GetParam());
  iaxc_audio_device devices[] = {{name.c_str(), IAXC_AD_INPUT | IAXC_AD_OUTPUT, 0},
                                 {"Desk", IAXC_AD_INPUT | IAXC_AD_OUTPUT | IAXC_AD_RING, 1}};
  const AudioDeviceIds chosen = ChooseAudioDevices(devices, 2, {}, "Desk", "Desk", "Desk");
  EXPECT_EQ(chosen.input, 1) << GetParam().what;
  NextCallStillRings();
}

INSTANTIATE_TEST_SUITE_P(Bytes, HostileText, testing::ValuesIn(kBad), CaseName);

// A settings file with such bytes: start-up reads what it can (the line as
// Latin-1), the caller ID handed to the engine is UTF-8, and calls ring.
class HostileSettings : public testing::TestWithParam<BadBytes> {};

TEST_P(HostileSettings, StartUpAndTheNextCall) {
  if (GetParam().bytes.find('\0') != std::string::npos) GTEST_SKIP() << "a NUL line is dropped";
  fake::reset();
  harness::WriteSettingsFile("[Prefs]\nNotifications=0\nName=Ann" + Around(GetParam()) +
                             "\n[PhoneBook/Z" + Around(GetParam()) +
                             "]\nExtension=5\n[Accounts/office]\nHost=pbx.example\n"
                             "Username=me\nPassword=pw\n");
  harness::ModalRecorder modals;
  harness::LogRecorder log;
  ASSERT_TRUE(harness::RunStartup());
  const auto callerId = harness::ArgsOf("iaxc_set_callerid");
  ASSERT_EQ(callerId.size(), 1u);
  EXPECT_TRUE(utf8::IsValid(callerId[0][0])) << GetParam().what;
  EXPECT_EQ(callerId[0][0].substr(0, 4), "Anna") << GetParam().what;
  EXPECT_EQ(harness::ArgsOf("iaxc_register").size(), 1u);
  fake::clear();
  iaxc_event e = fake::state_event(1, A | R, "2002", "Next");
  fake::inject(e);
  harness::Pump();
  EXPECT_EQ(wxGetApp().frame->calls->GetItemText(1, 2), "Next <2002>");
  harness::CloseFrame();
}

INSTANTIATE_TEST_SUITE_P(Bytes, HostileSettings, testing::ValuesIn(kBad), CaseName);

}  // namespace
