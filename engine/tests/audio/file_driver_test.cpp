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
#include "media/frame.h"

namespace kalvane::audio {
namespace {

// Copies input to output so that the two files can be compared, and fills the ring output with a
// constant if there is one. The count is atomic because the test polls it while the driver runs,
// and it rises only after the buffers are filled.
struct Echo : FrameSink {
  void process(const int16_t* in, int16_t* out, int16_t* ring) override {
    for (size_t i = 0; i < media::kFrameSamples; ++i) out[i] = in[i];
    if (ring) std::fill(ring, ring + media::kFrameSamples, 7);
    ++frames;
  }
  std::atomic<int> frames{0};
};

size_t file_size(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  // Opened at the end, so the position is the size. A file that cannot be opened gives -1, which
  // becomes a huge size_t and fails the comparison.
  return static_cast<size_t>(f.tellg());
}

TEST(FileDriver, OutputLengthMatchesPacedFramesAndInputIsCopied) {
  char tmpl[] = "/tmp/kalvane-audio-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  // 800 samples are 5 frames of 160, so 15 frames end in at least 10 of silence. The values run
  // from 1 to 800, so none can pass for silence.
  std::vector<int16_t> input(800);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<int16_t>(i + 1);
  {
    std::ofstream f(dir + "/in.raw", std::ios::binary);
    f.write(reinterpret_cast<const char*>(input.data()), input.size() * 2);
  }
  FileNames names{dir + "/in.raw", dir + "/out.raw", dir + "/ring.raw"};
  PacedDriver d(&names);
  Echo sink;
  std::string error;
  ASSERT_TRUE(d.start(&sink, &error)) << error;
  while (sink.frames < 15) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Stopping first keeps the count and the files from changing while they are compared. A frame is
  // 160 samples of 2 bytes, so 15 frames make 4800 bytes.
  d.stop();
  const size_t frames = static_cast<size_t>(sink.frames);
  EXPECT_EQ(d.frames(), frames);
  EXPECT_EQ(file_size(dir + "/out.raw"), frames * 320);
  EXPECT_EQ(file_size(dir + "/ring.raw"), frames * 320);
  std::ifstream f(dir + "/out.raw", std::ios::binary);
  std::vector<int16_t> out(frames * 160);
  f.read(reinterpret_cast<char*>(out.data()), out.size() * 2);
  for (size_t i = 0; i < out.size(); ++i)
    ASSERT_EQ(out[i], i < input.size() ? input[i] : 0) << i;  // silence after the end
}

TEST(FileDriver, MissingInputIsSilenceWithAMessage) {
  FileNames names{"/nonexistent/in.raw", "", ""};
  PacedDriver d(&names);
  Echo sink;
  std::string error;
  // A missing input is no failure: start returns true and still fills error.
  ASSERT_TRUE(d.start(&sink, &error));
  EXPECT_NE(error.find("/nonexistent/in.raw"), std::string::npos);
  d.stop();
}

}  // namespace
}  // namespace kalvane::audio
