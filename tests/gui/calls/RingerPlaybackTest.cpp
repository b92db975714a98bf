// Reloading a tone while the engine plays it: every sound plays from a copy
// that the player frees when the sound ends or is stopped, so a reload never
// pulls samples from under a playing sound and no copy is left behind. Run
// under AddressSanitizer (leaks checked) against a player that reads samples
// on its own thread.
#include <gtest/gtest.h>
#include <wx/ffile.h>
#include <wx/filename.h>

#include <chrono>
#include <thread>
#include <vector>

#include "audio/Ringer.h"
#include "tests/gui/calls/ContractPlayer.h"

namespace {

class TempTone {
 public:
  explicit TempTone(std::size_t samples) : path_(wxFileName::CreateTempFileName("kalvane-tone")) {
    std::vector<short> data(samples);
    for (std::size_t i = 0; i < samples; ++i) data[i] = static_cast<short>(i * 37);
    wxFFile f(path_, "wb");
    f.Write(data.data(), data.size() * sizeof(short));
  }
  ~TempTone() { wxRemoveFile(path_); }
  const wxString& path() const { return path_; }

 private:
  wxString path_;
};

void WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(RingerPlayback, ReloadingWhilePlayingNeverFreesPlayingSamples) {
  contract_player::SetSpeed(80);
  TempTone tone(4000);
  const long long readBefore = contract_player::SamplesRead();
  int mostPlaying = 0;
  {
    Ringer ringer;
    ringer.Init(880, 960, 800, 1600, 3);
    for (int i = 0; i < 400; ++i) {
      ringer.Start(i % 2);
      ringer.LoadTone(tone.path(), 1 + i % 3);  // the preview's reload
      if (i % 7 == 0) ringer.Init(440, 480, 400, 800, 0);
      if (i % 3 == 0) ringer.Stop();
      mostPlaying = std::max(mostPlaying, contract_player::Playing());
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    EXPECT_EQ(contract_player::PlayingCopies(), contract_player::Playing())
        << "every sound plays from a copy of its own";
  }  // the ringer goes; its sounds play on from their copies
  WaitUntil([] { return contract_player::Playing() == 0; });
  EXPECT_EQ(contract_player::Playing(), 0);
  EXPECT_GT(mostPlaying, 1) << "the test must overlap playbacks";
  EXPECT_GT(contract_player::SamplesRead(), readBefore);
}

TEST(RingerPlayback, StopFreesTheCopyAtOnce) {
  contract_player::SetSpeed(1);  // slow: the sound plays throughout
  TempTone tone(8000);
  Ringer ringer;
  ringer.Init(880, 960, 16000, 48000, 10);
  ringer.Start(1);
  ringer.LoadTone(tone.path(), 10);
  EXPECT_EQ(contract_player::PlayingCopies(), 1);
  ringer.Stop();  // ends the sound started from the synthesised tone
  EXPECT_EQ(contract_player::Playing(), 0);
  EXPECT_EQ(contract_player::PlayingCopies(), 0);
}

TEST(RingerPlayback, SoundsThatRunOutAreFreedByThePlayer) {
  contract_player::SetSpeed(400);
  TempTone tone(800);
  Ringer ringer;
  for (int i = 0; i < 50; ++i) {
    ringer.LoadTone(tone.path(), 0);
    ringer.Start(0);
  }
  WaitUntil([] { return contract_player::Playing() == 0; });
  ASSERT_EQ(contract_player::Playing(), 0);
  EXPECT_EQ(contract_player::PlayingCopies(), 0);  // and none leaked: ASan checks at exit
}

}  // namespace
