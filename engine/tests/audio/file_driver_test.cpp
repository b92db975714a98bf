// The file driver reads its input file frame by frame and writes exactly one
// output frame for each frame it paced.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "audio/paced_driver.h"
#include "sound/frame.h"

namespace kalvane::audio {
namespace {

// Copies input to output so the output file can be checked against the input sample by sample. The
// counters are atomic because the test polls them while the driver is still running.
struct Echo : FrameSink {
  void process(const int16_t* in, int16_t* out, int16_t* ring, int rate) override {
    const size_t n = sound::frame_samples(rate);
    for (size_t i = 0; i < n; ++i) out[i] = in[i];
    // The ring buffer may be null. The tests check only the length of the ring file, not this fill
    // value.
    if (ring) std::fill(ring, ring + n, 7);
    last_rate = rate;
    ++frames;
  }
  std::atomic<int> frames{0};
  std::atomic<int> last_rate{0};
};

// Opening at the end makes tellg() the size. A file that cannot be opened gives -1, which the cast
// turns into a huge number, so the size comparison fails.
size_t file_size(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  return static_cast<size_t>(f.tellg());
}

// Files keep their rate whatever the media engine asks for.
class FileDriverRate : public ::testing::TestWithParam<int> {};

TEST_P(FileDriverRate, OutputLengthMatchesPacedFramesAndInputIsCopied) {
  const int rate = GetParam();
  const size_t per_frame = sound::frame_samples(rate);
  char tmpl[] = "/tmp/kalvane-audio-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  // At 20 ms a frame, 800 samples are 5 frames at 8 kHz but 2.5 at 16 kHz, so the second case also
  // covers a partly filled last frame. The 15 frames awaited below run past the end at both rates.
  std::vector<int16_t> input(800);
  // Starting at 1 keeps every input sample nonzero, so lost input cannot pass for silence.
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<int16_t>(i + 1);
  {
    // The inner scope closes the stream, so the samples are on file before the driver starts.
    std::ofstream f(dir + "/in.raw", std::ios::binary);
    f.write(reinterpret_cast<const char*>(input.data()), input.size() * 2);
  }
  FileNames names{dir + "/in.raw", dir + "/out.raw", dir + "/ring.raw", rate};
  PacedDriver d(&names);
  Echo sink;
  std::string error;
  ASSERT_TRUE(d.start(&sink, &error)) << error;
  d.request_rate(rate == 8000 ? 16000 : 8000);
  while (sink.frames < 15) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Stop before comparing: the counts and file sizes must no longer change.
  d.stop();
  EXPECT_EQ(sink.last_rate, rate);
  const size_t frames = static_cast<size_t>(sink.frames);
  EXPECT_EQ(d.frames(), frames);
  EXPECT_EQ(file_size(dir + "/out.raw"), frames * per_frame * 2);
  EXPECT_EQ(file_size(dir + "/ring.raw"), frames * per_frame * 2);
  std::ifstream f(dir + "/out.raw", std::ios::binary);
  std::vector<int16_t> out(frames * per_frame);
  f.read(reinterpret_cast<char*>(out.data()), out.size() * 2);
  for (size_t i = 0; i < out.size(); ++i)
    ASSERT_EQ(out[i], i < input.size() ? input[i] : 0) << i;  // silence after the end
}

INSTANTIATE_TEST_SUITE_P(Rates, FileDriverRate, ::testing::Values(8000, 16000));

TEST(FileDriver, RateComesFromTheEnvironment) {
  // An unset, unsupported or unparsable value falls back to 8000.
  const struct {
    const char* value;
    int rate;
  } cases[] = {{nullptr, 8000}, {"16000", 16000}, {"8000", 8000}, {"44100", 8000}, {"x", 8000}};
  for (const auto& c : cases) {
    if (c.value)
      setenv("KALVANE_AUDIO_FILE_RATE", c.value, 1);
    else
      unsetenv("KALVANE_AUDIO_FILE_RATE");
    EXPECT_EQ(file_names_from_environment().rate, c.rate) << (c.value ? c.value : "unset");
  }
  unsetenv("KALVANE_AUDIO_FILE_RATE");
}

TEST(NullDriver, FollowsTheRateAsked) {
  PacedDriver d(nullptr);
  Echo sink;
  std::string error;
  ASSERT_TRUE(d.start(&sink, &error)) << error;
  d.request_rate(16000);
  // The deadline turns a rate that never changes into a failure instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (sink.last_rate != 16000 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  d.stop();
  EXPECT_EQ(sink.last_rate, 16000);
}

TEST(FileDriver, MissingInputIsSilenceWithAMessage) {
  FileNames names{"/nonexistent/in.raw", "", ""};
  PacedDriver d(&names);
  Echo sink;
  std::string error;
  // A missing input does not fail the start; the message arrives through error even though start()
  // returns true.
  ASSERT_TRUE(d.start(&sink, &error));
  EXPECT_NE(error.find("/nonexistent/in.raw"), std::string::npos);
  d.stop();
}

}  // namespace
}  // namespace kalvane::audio
