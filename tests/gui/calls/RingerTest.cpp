// The tones: synthesis, tone files and how they are handed to the engine.
#include <gtest/gtest.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <string>
#include <vector>

#include "audio/Ringer.h"
#include "fake_engine/fake_engine.h"

namespace {

class TempFile {
 public:
  explicit TempFile(const std::string& bytes)
      : path_(wxFileName::CreateTempFileName("kalvane-tone")) {
    wxFFile f(path_, "wb");
    f.Write(bytes.data(), bytes.size());
  }
  ~TempFile() { wxRemoveFile(path_); }
  const wxString& path() const { return path_; }

 private:
  wxString path_;
};

class RingerTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
};

struct ToneCase {
  int f1, f2, toneLength, bufferLength, repeat;
  std::vector<std::pair<int, short>> samples;  // index, value
};

TEST_F(RingerTest, InitSynthesisesTheStartUpTones) {
  const ToneCase cases[] = {
      // ring tone: 440 Hz + 480 Hz for 2 s, then 4 s of silence
      {880,
       960,
       16000,
       48000,
       10,
       {{0, 0},
        {1, 9263},
        {2, 17326},
        {10, -11753},
        {12345, -14515},
        {15999, -9263},
        {16000, 0},
        {47999, 0}}},
      // intercom: 0.75 s, no silence; j=100 truncates -13106.8 toward zero
      {440, 960, 6000, 6000, 1, {{1, 7077}, {7, 18574}, {100, -13106}, {5999, -7077}}},
  };
  for (const ToneCase& c : cases) {
    Ringer r;
    r.Init(c.f1, c.f2, c.toneLength, c.bufferLength, c.repeat);
    SCOPED_TRACE(c.f1);
    ASSERT_EQ(r.len, c.bufferLength);
    EXPECT_EQ(r.repeat, c.repeat);
    EXPECT_EQ(r.malloced, 0) << "the engine must never free a ringer's samples";
    for (const auto& [j, value] : c.samples) EXPECT_EQ(r.data[j], value) << "sample " << j;
    int peak = 0;
    for (long j = 0; j < r.len; ++j) peak = std::max(peak, std::abs(int{r.data[j]}));
    EXPECT_LE(peak, 26212);
    for (long j = c.toneLength; j < r.len; ++j) ASSERT_EQ(r.data[j], 0) << "silence at " << j;
  }
}

TEST_F(RingerTest, LoadToneLengthIsTheFileLengthInBytes) {
  struct Case {
    std::string bytes;
    long len;
  } cases[] = {{std::string(16000, '\x11'), 16000}, {"\x01\x02\x03", 3}, {"\x10\x20", 2}};
  for (const Case& c : cases) {
    TempFile file(c.bytes);
    Ringer r;
    r.LoadTone(file.path(), 7);
    ASSERT_EQ(r.len, c.len);
    EXPECT_EQ(r.repeat, 7);
    // The file fills the first half; the rest of the pass is silence.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data), c.bytes.size()), c.bytes);
    for (long j = static_cast<long>((c.bytes.size() + 1) / 2); j < r.len; ++j)
      ASSERT_EQ(r.data[j], 0) << j;
  }
  // An odd length leaves the last sample half filled from the file.
  TempFile odd("\x01\x02\x03");
  Ringer r;
  r.LoadTone(odd.path(), 0);
  EXPECT_EQ(r.data[1], 0x0003);
}

TEST_F(RingerTest, UnusableFilesKeepTheTone) {
  Ringer r;
  r.Init(880, 960, 16000, 48000, 10);
  const short* before = r.data;
  r.LoadTone("", 3);
  {
    wxLogNull quiet;  // the toolkit reports the failed open
    r.LoadTone("/nonexistent/kalvane/tone.raw", 3);
  }
  EXPECT_EQ(r.data, before);
  EXPECT_EQ(r.len, 48000);
  EXPECT_EQ(r.repeat, 10);
}

TEST_F(RingerTest, EmptyToneFilePlaysNothing) {
  TempFile empty("");
  Ringer r;
  r.LoadTone(empty.path(), 10);
  EXPECT_EQ(r.len, 0);
  EXPECT_EQ(r.Start(1), 0);
  EXPECT_TRUE(fake::calls("iaxc_play_sound").empty());
}

TEST_F(RingerTest, StartAndStopHandTheRecordToTheEngine) {
  Ringer never;
  never.Stop();  // asks to stop sound 0, which no sound has
  ASSERT_EQ(fake::calls("iaxc_stop_sound").size(), 1u);
  EXPECT_EQ(fake::calls("iaxc_stop_sound")[0].args[0], "0");

  Ringer r;
  r.Init(440, 480, 16000, 48000, 10);
  const int first = r.Start(0);
  const int second = r.Start(1);
  EXPECT_EQ(r.id, second);
  auto sounds = fake::sounds();
  ASSERT_EQ(sounds.size(), 2u);
  EXPECT_EQ(sounds[0].ring, 0);
  EXPECT_EQ(sounds[1].ring, 1);
  EXPECT_EQ(sounds[1].len, 48000);
  EXPECT_EQ(sounds[1].repeat, 10);
  EXPECT_NE(sounds[1].data, r.data) << "the engine gets a copy of its own";
  EXPECT_EQ(sounds[1].malloced, 1) << "which the engine frees";
  EXPECT_EQ(sounds[1].samples, std::vector<short>(r.data, r.data + r.len));
  r.Stop();  // ends only the second; the first runs out its passes
  sounds = fake::sounds();
  EXPECT_TRUE(sounds[0].playing) << first;
  EXPECT_FALSE(sounds[1].playing);
  EXPECT_EQ(fake::owned_sounds(), 1) << "the stopped sound's copy is freed, the other's kept";
}

TEST_F(RingerTest, ACopyTheEngineRefusesIsFreedByTheRinger) {
  // Without a running engine iaxc_play_sound refuses; under AddressSanitizer
  // a copy nobody frees fails the run as a leak.
  for (const int refused : {0, -1}) {
    fake::reset();
    fake::set_return("iaxc_play_sound", refused);
    Ringer r;
    r.Init(440, 480, 800, 1600, 2);
    EXPECT_EQ(r.Start(1), 0) << refused;
    EXPECT_EQ(r.id, 0) << refused;
    EXPECT_EQ(fake::calls("iaxc_play_sound").size(), 1u) << refused;
    EXPECT_EQ(fake::owned_sounds(), 0) << refused;
  }
}

TEST_F(RingerTest, ReloadKeepsThePlayingSamplesAlive) {
  TempFile file(std::string(800, '\x22'));
  Ringer r;
  r.Init(880, 960, 16000, 48000, 10);
  r.Start(1);
  const short* playing = fake::sounds()[0].data;
  r.LoadTone(file.path(), 10);  // the preview's reload right after starting
  EXPECT_NE(r.data, playing);
  EXPECT_EQ(fake::owned_sounds(), 1);
  EXPECT_EQ(playing[1], 9263) << "the engine still reads the synthesised tone";
  r.Stop();
  EXPECT_EQ(fake::owned_sounds(), 0) << "stopped: the engine freed its copy";
  EXPECT_EQ(fake::sounds()[0].data, nullptr);
}

}  // namespace
