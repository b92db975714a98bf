// Reloading tones while the real engine plays them, built with
// AddressSanitizer together with the engine: the engine's audio thread reads
// the samples while the ringer replaces them, many times over.
#include <gtest/gtest.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/init.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "audio/Ringer.h"

namespace {

class TempDir {
 public:
  TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kalvane-ringer-XXXXXX";
    if (!mkdtemp(&path_[0])) path_.clear();
  }
  ~TempDir() { wxFileName::Rmdir(path_, wxPATH_RMDIR_RECURSIVE); }
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::vector<short> Read(const std::string& path) {
  std::vector<short> samples;
  if (!wxFileExists(path)) return samples;
  wxFFile f(path, "rb");
  samples.resize(static_cast<size_t>(f.Length()) / 2);
  if (!samples.empty()) f.Read(samples.data(), samples.size() * 2);
  return samples;
}

TEST(RingerWithEngine, ReloadWhilePlayingUnderAddressSanitizer) {
  TempDir dir;
  setenv("KALVANE_AUDIO_DRIVER", "file", 1);
  setenv("KALVANE_AUDIO_OUT", dir.File("out.raw").c_str(), 1);
  setenv("KALVANE_AUDIO_RING", dir.File("ring.raw").c_str(), 1);
  const std::string tone = dir.File("tone.raw");
  {
    std::vector<short> samples(1600);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 16 < 8) ? 12000 : -12000;
    wxFFile f(tone, "wb");
    f.Write(samples.data(), samples.size() * 2);
  }
  iaxc_set_preferred_source_udp_port(0);
  ASSERT_EQ(iaxc_initialize(IAXC_AUDIO_FILE, 2), 0);
  ASSERT_EQ(iaxc_start_processing_thread(), 0);
  {
    Ringer ringer;
    ringer.Init(880, 960, 800, 1600, 2);
    for (int i = 0; i < 300; ++i) {
      ringer.Start(i % 2);
      ringer.LoadTone(tone, 1);  // the preview's reload right after starting
      if (i % 5 == 0) ringer.Init(440, 480, 400, 800, 1);
      if (i % 3 == 0) ringer.Stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Let the sounds still playing run on for a while.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }  // the ringer goes; the engine plays on from its own copies and frees them
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  iaxc_shutdown();
  // The engine did play the tones.
  size_t loud = 0;
  for (const std::string& file : {dir.File("out.raw"), dir.File("ring.raw")})
    for (short s : Read(file)) loud += std::abs(s) > 5000;
  EXPECT_GT(loud, 1000u);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  wxInitializer wx;  // wxFile and the log need the base library only
  return RUN_ALL_TESTS();
}
