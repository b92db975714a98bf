// Tone files in the common sound formats: decoded, mixed down and resampled
// to the engine's 8000 samples per second, and broken files refused.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <wx/file.h>
#include <wx/filename.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/Ringer.h"
#include "audio/ToneFile.h"
#include "fake_engine/fake_engine.h"
#include "gui/harness.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Format {
  const char* name;
  int format;
  int rate;
  int channels;
};
// Test names and messages show the case, not its bytes (which hold
// pointers and change on every build).
void PrintTo(const Format& c, std::ostream* os) { *os << c.name; }

// Half a second of 440 Hz at half of full scale, in every channel.
wxString WriteTone(const Format& f) {
  const wxString path = wxFileName::CreateTempFileName("kalvane-tone");
  SF_INFO info{};
  info.samplerate = f.rate;
  info.channels = f.channels;
  info.format = f.format;
  SNDFILE* file = sf_open(path.utf8_str(), SFM_WRITE, &info);
  if (!file) return wxString();
  std::vector<float> frames;
  for (int i = 0; i < f.rate / 2; ++i)
    for (int c = 0; c < f.channels; ++c)
      frames.push_back(static_cast<float>(0.5 * std::sin(2 * kPi * 440.0 * i / f.rate)));
  sf_writef_float(file, frames.data(), f.rate / 2);
  sf_close(file);
  return path;
}

int ZeroCrossings(const short* s, long n) {
  int crossings = 0;
  for (long i = 1; i < n; ++i) crossings += (s[i - 1] < 0) != (s[i] < 0);
  return crossings;
}

double Rms(const short* s, long n) {
  double sum = 0;
  for (long i = 0; i < n; ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(n));
}

class ToneFileTest : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override { fake::reset(); }
};

TEST_P(ToneFileTest, PlaysAsTheSameToneAt8000SamplesASecond) {
  const wxString path = WriteTone(GetParam());
  ASSERT_FALSE(path.empty()) << "the sound file library cannot write " << GetParam().name;
  Ringer r;
  r.LoadTone(path, 4);
  wxRemoveFile(path);
  // Half a second of tone, then as much silence.
  ASSERT_NEAR(r.len, 8000, 16);
  EXPECT_EQ(r.repeat, 4);
  const long half = r.len / 2;
  EXPECT_NEAR(ZeroCrossings(r.data, half), 440, 6) << "440 Hz, two crossings a cycle";
  EXPECT_NEAR(Rms(r.data, half), 0.5 * 32767 / std::sqrt(2.0), 0.15 * 11585);
  for (long i = half; i < r.len; ++i) ASSERT_EQ(r.data[i], 0) << "silence at " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ToneFileTest,
    ::testing::Values(Format{"wav_8k_mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1},
                      Format{"wav_44k_stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
                      Format{"wav_float_22k", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1},
                      Format{"flac_16k", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16000, 1},
                      Format{"ogg_vorbis_48k", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 1}),
    [](const ::testing::TestParamInfo<Format>& instance) {
      return std::string(instance.param.name);
    });

TEST(ToneFile, ABrokenSoundFileKeepsTheToneAndSaysWhy) {
  fake::reset();
  const wxString path = wxFileName::CreateTempFileName("kalvane-tone");
  {
    wxFile f(path, wxFile::write);
    const std::string bytes = "RIFF\x10\x00\x00\x00WAVEjunkjunkjunk";
    f.Write(bytes.data(), bytes.size());
  }
  Ringer r;
  r.Init(880, 960, 16000, 48000, 10);
  const short* before = r.data;
  harness::LogRecorder log;
  r.LoadTone(path, 3);
  wxRemoveFile(path);
  EXPECT_EQ(r.data, before) << "a damaged WAV file is not played as noise";
  EXPECT_EQ(r.len, 48000);
  EXPECT_TRUE(log.Contains("damaged")) << (log.messages.empty() ? "" : log.messages[0]);
}

TEST(ToneFile, ChannelsAreMixedAndTheEnginesRatePassesUnchanged) {
  // Left and right in opposite phase cancel; one channel at 8000 per second
  // comes through sample for sample.
  const std::vector<float> stereo{0.5f, -0.5f, 0.25f, -0.25f, 1.0f, -1.0f};
  EXPECT_EQ(tones::ToToneSamples(stereo, 2, 8000), (std::vector<short>{0, 0, 0}));
  const std::vector<float> mono{0.0f, 0.5f, -1.0f, 2.0f};
  EXPECT_EQ(tones::ToToneSamples(mono, 1, 8000), (std::vector<short>{0, 16384, -32767, 32767}));
  EXPECT_TRUE(tones::ToToneSamples(mono, 0, 8000).empty());
  EXPECT_TRUE(tones::ToToneSamples(mono, 1, 0).empty());
}

}  // namespace
