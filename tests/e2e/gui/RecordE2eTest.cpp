// Record in the window with the real engine against the test peer: the
// Record button, clicked with the mouse, makes a stereo WAV in the user's
// music folder whose right channel holds the peer's tone, the row shows the
// mark while it records, and the call's history entry links the file.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <wx/filefn.h>
#include <wx/tglbtn.h>
#include <wx/uiaction.h>

#include <string>
#include <vector>

#include "E2eSupport.h"
#include "calls/CallList.h"
#include "calls/RowMarks.h"
#include "frame/MyFrame.h"
#include "history/CallLog.h"

namespace {

constexpr double kToneHz = 1000;

struct Wav {
  int channels = 0;
  int rate = 0;
  std::vector<short> left, right;
};

Wav ReadWav(const std::string& path) {
  Wav wav;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return wav;
  wav.channels = info.channels;
  wav.rate = info.samplerate;
  std::vector<short> frames(static_cast<size_t>(info.frames * info.channels));
  const sf_count_t got = sf_readf_short(file, frames.data(), info.frames);
  sf_close(file);
  for (sf_count_t i = 0; info.channels == 2 && i < got; ++i) {
    wav.left.push_back(frames[static_cast<size_t>(2 * i)]);
    wav.right.push_back(frames[static_cast<size_t>(2 * i + 1)]);
  }
  return wav;
}

// The strongest 100 ms of the tone in a channel.
double PeakLevel(const std::vector<short>& samples) {
  double peak = 0;
  for (size_t from = 0; from + 800 <= samples.size(); from += 400)
    peak = std::max(peak, e2e::ToneLevel(samples, from, 800, kToneHz));
  return peak;
}

class RecordE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(peer_.port(), 0) << "the test peer did not start";
    frame_ = e2e::StartKalvane(
        "[Prefs]\nDefaultAccount=peer\nnCalls=2\n"
        "[Accounts/peer]\nHost=127.0.0.1:" +
        std::to_string(peer_.port()) +
        "\nUsername=alice\nPassword=secret\n"
        "[Codecs]\nAllowuLaw=1\nPreferred=4\n");
    ASSERT_NE(frame_, nullptr);
    frame_->Raise();
    ASSERT_FALSE(peer_.WaitFor({"\"registered\""}).empty()) << "no registration";
  }

  void Click(wxWindow* w) {
    sim_.MouseMove(w->ClientToScreen(wxPoint(w->GetClientSize().x / 2, w->GetClientSize().y / 2)));
    e2e::Pump();
    sim_.MouseClick();
    e2e::Pump();
  }
  wxString Remote() { return frame_->calls->GetItemText(0, 2); }

  // mu-law only: the peer's tone is mu-law.
  e2e::Peer peer_{{"--on-new", "answer", "--answer-delay", "100", "--formats", "0x04"}};
  MyFrame* frame_ = nullptr;
  wxUIActionSimulator sim_;
};

TEST_F(RecordE2e, RecordButtonMakesAWavWithThePeersTone) {
  frame_->extensionCombo->ChangeValue("2001");
  wxCommandEvent dial;
  frame_->OnDialDirect(dial);
  ASSERT_TRUE(e2e::PumpUntil(
      [&] { return e2e::StateWord(frame_->calls->GetItemText(0, 1)) == "active"; }, 20000));
  auto* record = dynamic_cast<wxToggleButton*>(frame_->panel->FindWindow("Record"));
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(e2e::PumpUntil([&] { return record->IsEnabled(); }));
  Click(record);
  ASSERT_TRUE(e2e::PumpUntil([&] { return Remote().StartsWith(RecordingMark()); }))
      << "no mark: " << Remote();
  EXPECT_TRUE(record->GetValue());
  e2e::Screenshot("recording-mark");

  peer_.Send(R"({"cmd": "send_voice", "tone": 1000, "frames": 100})");  // two seconds
  e2e::PumpUntil([] { return false; }, 3000);
  Click(frame_->panel->FindWindow("Hangup"));
  ASSERT_FALSE(peer_.WaitFor({"\"hangup\""}).empty());
  ASSERT_TRUE(e2e::PumpUntil([&] { return Remote().empty(); }));

  ASSERT_FALSE(history::Current().calls().empty());
  const std::string path = history::Current().calls().back().recording;
  ASSERT_FALSE(path.empty()) << "the history entry links no recording";
  EXPECT_EQ(path.rfind(std::string(wxGetHomeDir().utf8_str()) + "/Kalvane/", 0), 0u) << path;
  const Wav wav = ReadWav(path);
  ASSERT_EQ(wav.channels, 2) << path;
  EXPECT_EQ(wav.rate, 8000);
  EXPECT_GT(wav.right.size(), 8000u * 2) << "the tone's two seconds at least";
  const double heard = PeakLevel(wav.right), sent = PeakLevel(wav.left);
  std::printf("recording: %zu frames, the peer's tone %.3f on the right, %.3f on the left\n",
              wav.right.size(), heard, sent);
  EXPECT_GT(heard, 0.1) << "the remote party is the right channel";
  EXPECT_LT(sent, 0.02) << "the left channel is what the call was sent: silence";
}

}  // namespace
