// PortAudio against a real (virtual) sound device: a private PulseAudio whose
// null sink's monitor is also a source, so what the engine plays it hears.
// Exits 77 (skipped) when the machine cannot give a device.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_driver.h"
#include "iaxc.h"
#include "media/media_engine.h"
#include "media/sound_mixer.h"

namespace kalvane::media {
namespace {

struct Recorder {
  MediaEngine::Hooks hooks() {
    MediaEngine::Hooks h;
    h.levels = [this](float in, float out) {
      ++reports;
      last_in = in;
      last_out = out;
    };
    return h;
  }
  // Waits (bounded) until `n` more level reports came in.
  bool wait_reports(int n) {
    const int target = reports + n;
    for (int i = 0; i < 500 && reports < target; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return reports >= target;
  }
  // Waits (bounded) until the input level rises above `db`.
  bool wait_input_above(float db) {
    for (int i = 0; i < 500; ++i) {
      if (last_in > db) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::atomic<int> reports{0};
  std::atomic<float> last_in{-99}, last_out{-99};
};

int find(const std::vector<sound::Device>& devs, const char* name) {
  for (size_t i = 0; i < devs.size(); ++i)
    if (devs[i].name == name) return static_cast<int>(i);
  return -1;
}

TEST(PortAudio, DeviceListCarriesCapabilitiesAndDefaults) {
  Recorder r;
  MediaEngine m(r.hooks(), audio::drivers());
  ASSERT_EQ(m.open(IAXC_AUDIO_SOUNDCARD), 0);
  std::vector<sound::Device> devs;
  int in = -1, out = -1, ring = -1;
  ASSERT_EQ(m.devices_get(&devs, &in, &out, &ring), 0);
  const int n = static_cast<int>(devs.size());
  ASSERT_GE(n, 1);
  EXPECT_GE(find(devs, "pulse"), 0);
  int defaults_in = 0, defaults_out = 0, defaults_ring = 0;
  for (int i = 0; i < n; ++i) {
    const long c = devs[i].capabilities;
    if (c & IAXC_AD_OUTPUT) {
      EXPECT_TRUE(c & IAXC_AD_RING) << devs[i].name;
    }
    if (c & IAXC_AD_INPUT_DEFAULT) {
      ++defaults_in;
      EXPECT_EQ(i, in);
    }
    if (c & IAXC_AD_OUTPUT_DEFAULT) {
      ++defaults_out;
      EXPECT_EQ(i, out);
    }
    if (c & IAXC_AD_RING_DEFAULT) {
      ++defaults_ring;
      EXPECT_EQ(i, ring);
    }
  }
  EXPECT_EQ(defaults_in, 1);
  EXPECT_EQ(defaults_out, 1);
  EXPECT_EQ(defaults_ring, 1);
  EXPECT_EQ(out, ring);  // the ring device starts as the output device
  EXPECT_TRUE(r.wait_reports(5)) << "the card's clock drives the media";
}

TEST(PortAudio, PlayedSoundIsHeardAndSurvivesLiveSwitching) {
  // Samples outlive the engine that plays them.
  std::vector<short> bell(8000, 4000);
  Recorder r;
  MediaEngine m(r.hooks(), audio::drivers());
  ASSERT_EQ(m.open(IAXC_AUDIO_SOUNDCARD), 0);
  std::vector<sound::Device> devs;
  int in = -1, out = -1, ring = -1;
  ASSERT_EQ(m.devices_get(&devs, &in, &out, &ring), 0);
  const int n = static_cast<int>(devs.size());
  const int pulse = find(devs, "pulse");
  const int other = find(devs, "default");
  ASSERT_GE(pulse, 0);
  ASSERT_EQ(m.devices_set(pulse, pulse, pulse), 0);

  std::vector<short> tone(8000 * 30);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<short>((i / 10) % 2 ? 8000 : -8000);
  Sound s{tone.data(), static_cast<long>(tone.size()), false, 0};
  const int id = m.play_sound(s, 0);
  // The null sink's monitor feeds the input: the engine hears its own tone.
  EXPECT_TRUE(r.wait_input_above(-40.0f));
  EXPECT_GT(r.last_out, -20.0f);

  if (other >= 0) {
    // Switch output and ring while the sound plays; the media goes on.
    ASSERT_EQ(m.devices_set(pulse, other, pulse), 0);
    m.devices_get(&devs, &in, &out, &ring);
    EXPECT_EQ(out, other);
    EXPECT_EQ(ring, pulse);
    EXPECT_TRUE(r.wait_reports(5));
    r.last_in = -99;
    EXPECT_TRUE(r.wait_input_above(-40.0f));
    // A ring sound on its own device while the output carries the tone.
    Sound b{bell.data(), 8000, false, 0};
    EXPECT_GT(m.play_sound(b, 1), id);
    EXPECT_TRUE(r.wait_reports(5));
  }
  EXPECT_NE(m.devices_set(n + 3, out, ring), 0);  // no such device: kept
  m.devices_get(&devs, &in, &out, &ring);
  EXPECT_EQ(in, pulse);
  m.stop_sound(id);
  m.close();
}

TEST(PortAudio, CardAtItsOwnRateIsConverted) {
  // As with a card that cannot run at 8 kHz: 48 kHz, converted both ways.
  setenv("KALVANE_AUDIO_RATE", "48000", 1);
  Recorder r;
  MediaEngine m(r.hooks(), audio::drivers());
  ASSERT_EQ(m.open(IAXC_AUDIO_SOUNDCARD), 0);
  std::vector<short> tone(8000 * 10);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<short>((i / 10) % 2 ? 8000 : -8000);
  Sound s{tone.data(), static_cast<long>(tone.size()), false, 0};
  m.play_sound(s, 0);
  EXPECT_TRUE(r.wait_reports(10));
  EXPECT_TRUE(r.wait_input_above(-40.0f));
  m.close();
  unsetenv("KALVANE_AUDIO_RATE");
}

// What the sound server says of the streams playing on it.
std::string sink_inputs() {
  std::string out;
  if (FILE* p = popen("pactl list short sink-inputs 2>/dev/null", "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

bool wait_sink_inputs_with(const std::string& text) {
  for (int i = 0; i < 200; ++i) {
    if (sink_inputs().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A selected wideband call reopens the card at 16 kHz, and leaving it goes
// back to 8 kHz; the media goes on throughout.
TEST(PortAudio, StreamsFollowTheSelectedCallsRate) {
  Recorder r;
  MediaEngine m(r.hooks(), audio::drivers());
  ASSERT_EQ(m.open(IAXC_AUDIO_SOUNDCARD), 0);
  ASSERT_TRUE(r.wait_reports(5));
  EXPECT_TRUE(wait_sink_inputs_with(" 8000Hz")) << sink_inputs();
  m.call_begin(0, IAXC_FORMAT_OPUS);
  m.select(0);
  EXPECT_TRUE(wait_sink_inputs_with(" 16000Hz")) << sink_inputs();
  EXPECT_TRUE(r.wait_reports(5));
  m.select(-1);
  EXPECT_TRUE(wait_sink_inputs_with(" 8000Hz")) << sink_inputs();
  EXPECT_TRUE(r.wait_reports(5));
  m.close();
}

// The pid of the fixture's sound server, to pause it as a dead card would.
pid_t sound_server() {
  std::ifstream f(std::string(std::getenv("KALVANE_TEST_AUDIO_DIR")) + "/pulse.pid");
  pid_t pid = 0;
  f >> pid;
  return pid;
}

TEST(PortAudio, StalledCardIsReportedAndMediaGoesOn) {
  const pid_t server = sound_server();
  ASSERT_GT(server, 0);
  Recorder r;
  MediaEngine::Hooks h = r.hooks();
  std::mutex lock;
  std::vector<std::string> texts;
  h.text = [&](const char* t) {
    std::lock_guard<std::mutex> g(lock);
    texts.push_back(t);
  };
  MediaEngine m(h, audio::drivers());
  ASSERT_EQ(m.open(IAXC_AUDIO_SOUNDCARD), 0);
  ASSERT_TRUE(r.wait_reports(5));
  kill(server, SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Ten reports a second continue without the card.
  const auto start = std::chrono::steady_clock::now();
  const bool reports = r.wait_reports(10);
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  kill(server, SIGCONT);
  EXPECT_TRUE(reports);
  EXPECT_LT(took, 3.0);  // not one report per stall timeout
  EXPECT_TRUE(r.wait_reports(5));
  m.close();
  std::lock_guard<std::mutex> g(lock);
  ASSERT_FALSE(texts.empty());
  EXPECT_NE(texts[0].find("stopped"), std::string::npos) << texts[0];
}

TEST(PortAudio, EngineRunsSilentlyWithoutDevices) {
  // Point the pulse plugin at nothing: PortAudio then opens no stream.
  Recorder r;
  std::vector<std::string> texts;
  MediaEngine::Hooks h = r.hooks();
  std::mutex lock;
  h.text = [&](const char* t) {
    std::lock_guard<std::mutex> g(lock);
    texts.push_back(t);
  };
  const std::string saved = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/socket", 1);
  MediaEngine m(h, audio::drivers());
  EXPECT_EQ(m.open(IAXC_AUDIO_SOUNDCARD), 0);
  EXPECT_TRUE(r.wait_reports(3));
  m.close();
  setenv("PULSE_SERVER", saved.c_str(), 1);
  std::lock_guard<std::mutex> g(lock);
  ASSERT_FALSE(texts.empty());
}

}  // namespace
}  // namespace kalvane::media

int main(int argc, char** argv) {
  const char* dir = std::getenv("KALVANE_TEST_AUDIO_DIR");
  if (!dir) {
    std::printf("KALVANE_TEST_AUDIO_DIR is not set: no test sound device\n");
    return 77;
  }
  std::ifstream why(std::string(dir) + "/unavailable");
  if (why) {
    std::printf("no test sound device: %s\n",
                std::string(std::istreambuf_iterator<char>(why), {}).c_str());
    return 77;
  }
  std::ifstream env(std::string(dir) + "/env");
  if (!env) {
    std::printf("the test sound device did not start\n");
    return 77;
  }
  for (std::string line; std::getline(env, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
  }
  setenv("KALVANE_AUDIO_DRIVER", "portaudio", 1);  // the sound server has a test of its own
  setenv("JACK_NO_START_SERVER", "1", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
