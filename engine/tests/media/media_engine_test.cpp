// The media engine end to end on the file driver: sounds in the output and
// ring files, levels, devices, and two engines passing voice to each other.
#include "media/media_engine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_driver.h"
#include "iaxc.h"
#include "media/levels.h"
#include "media/sound_mixer.h"
#include "signals.h"

namespace kalvane::media {
namespace {

using test::read_pcm;
using test::write_pcm;

// mkdtemp fills in the X's in place, so the template has to be a writable array. The returned
// pointer refers to that array and is copied into the string before it goes out of scope.
std::string temp_dir() {
  char tmpl[] = "/tmp/kalvane-media-XXXXXX";
  return mkdtemp(tmpl);
}

// Sets the file driver's environment for the next open().
void use_files(const std::string& in, const std::string& out, const std::string& ring) {
  // The environment belongs to the whole process, so engines that need different files are opened
  // one after the other, with a call to this before each open().
  setenv("KALVANE_AUDIO_DRIVER", "file", 1);
  auto set = [](const char* name, const std::string& v) {
    // An empty path removes the variable instead of setting it empty, so a path left by an earlier
    // test or engine does not carry over.
    if (v.empty())
      unsetenv(name);
    else
      setenv(name, v.c_str(), 1);
  };
  set("KALVANE_AUDIO_IN", in);
  set("KALVANE_AUDIO_OUT", out);
  set("KALVANE_AUDIO_RING", ring);
}

void wait_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Runs of samples that are not zero, as (start, length).
std::vector<std::pair<size_t, size_t>> bursts(const std::vector<int16_t>& pcm) {
  // Samples 0 0 5 6 0 7 give (2, 2) and (5, 1). A single zero inside a sound splits it in two,
  // which is why the tests count bursts of sounds with a constant non-zero sample.
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t i = 0; i < pcm.size();) {
    if (pcm[i] == 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < pcm.size() && pcm[j] != 0) ++j;
    out.push_back({i, j - i});
    i = j;
  }
  return out;
}

class MediaEngineFiles : public ::testing::Test {
 protected:
  // Each test gets a fresh directory, so a file it reads back can't be left over from another
  // test.
  void SetUp() override { dir_ = temp_dir(); }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(MediaEngineFiles, SoundsGoToOutputAndRingFiles) {
  use_files("", path("out.raw"), path("ring.raw"));
  std::vector<short> beep(4000, 1000), ring(2000, 2000);
  Sound b{beep.data(), 4000, false, 1};
  Sound r{ring.data(), 2000, false, 2};
  {
    MediaEngine m({}, audio::drivers());
    ASSERT_EQ(m.open(IAXC_AUDIO_SOUNDCARD), 0);  // the environment picks the file driver
    EXPECT_EQ(m.play_sound(b, 0), 1);
    EXPECT_EQ(m.play_sound(r, 1), 2);
    wait_ms(1500);
    m.close();
  }
  const auto out = read_pcm(path("out.raw"));
  const auto rng = read_pcm(path("ring.raw"));
  // Two passes of 4000 samples back to back, from the start of a frame.
  ASSERT_EQ(bursts(out).size(), 1u);
  EXPECT_EQ(bursts(out)[0].first % 160, 0u);
  EXPECT_EQ(bursts(out)[0].second, 8000u);
  ASSERT_EQ(bursts(rng).size(), 1u);
  EXPECT_EQ(bursts(rng)[0].second, 6000u);
  EXPECT_EQ(out.size(), rng.size());
  EXPECT_EQ(out.size() % 160, 0u);
}

// 8 kHz sounds reach a 16 kHz output whole and at pitch, whether the
// pipeline runs narrowband (no call) or wideband (an Opus call selected).
TEST_F(MediaEngineFiles, SoundsAreResampledIntoSixteenKilohertzOutput) {
  for (const int format : {0, IAXC_FORMAT_OPUS}) {
    SCOPED_TRACE(format);
    use_files("", path("out16.raw"), "");
    setenv("KALVANE_AUDIO_FILE_RATE", "16000", 1);
    const auto tone = test::tone(4000, 1000.0);
    std::vector<short> samples(tone.begin(), tone.end());
    Sound t{samples.data(), 4000, false, 0};
    {
      MediaEngine m({}, audio::drivers());
      ASSERT_EQ(m.open(IAXC_AUDIO_FILE), 0);
      if (format) {
        m.call_begin(0, format);
        m.select(0);
      }
      wait_ms(100);
      m.play_sound(t, 0);
      wait_ms(1200);
      m.close();
    }
    unsetenv("KALVANE_AUDIO_FILE_RATE");
    const auto out = read_pcm(path("out16.raw"));
    size_t first = 0, last = 0;
    for (size_t i = 0; i < out.size(); ++i)
      if (std::abs(out[i]) > 1000) {
        if (!first) first = i;
        last = i;
      }
    ASSERT_GT(last, first);
    // Half a second at 16 kHz, give or take the converter's edges.
    EXPECT_NEAR(double(last - first), 8000.0, 100.0);
    EXPECT_GT(test::tone_share(out, 1000.0, 16000, first + 1000, 6000), 0.95);
  }
}

TEST_F(MediaEngineFiles, RingMixesIntoOutputWithoutRingFile) {
  use_files("", path("out.raw"), "");
  std::vector<short> ring(1600, 2000);
  Sound r{ring.data(), 1600, false, 0};
  {
    MediaEngine m({}, audio::drivers());
    ASSERT_EQ(m.open(IAXC_AUDIO_FILE), 0);
    m.play_sound(r, 1);
    wait_ms(500);
  }
  const auto out = read_pcm(path("out.raw"));
  ASSERT_EQ(bursts(out).size(), 1u);
  EXPECT_EQ(bursts(out)[0].second, 1600u);
}

TEST_F(MediaEngineFiles, StopSoundEndsIt) {
  use_files("", path("out.raw"), "");
  std::vector<short> tone(8000, 1000);
  Sound t{tone.data(), 8000, false, 10};
  MediaEngine m({}, audio::drivers());
  ASSERT_EQ(m.open(IAXC_AUDIO_FILE), 0);
  const int id = m.play_sound(t, 0);
  wait_ms(300);
  EXPECT_EQ(m.stop_sound(id), 0);
  wait_ms(200);
  m.close();
  const auto out = read_pcm(path("out.raw"));
  ASSERT_EQ(bursts(out).size(), 1u);
  EXPECT_LT(bursts(out)[0].second, 8000u);
  EXPECT_GT(out.size(), bursts(out)[0].second + 800);  // silence after the stop
}

TEST_F(MediaEngineFiles, LevelsReportedEveryFiveFrames) {
  use_files("", path("out.raw"), "");
  std::atomic<int> reports{0};
  std::atomic<float> last_out{0};
  MediaEngine::Hooks hooks;
  hooks.levels = [&](float, float out) {
    ++reports;
    last_out = out;
  };
  std::vector<short> tone(80000, 3277);  // -20 dB
  Sound t{tone.data(), 80000, false, 0};
  {
    MediaEngine m(hooks, audio::drivers());
    ASSERT_EQ(m.open(IAXC_AUDIO_FILE), 0);
    m.play_sound(t, 0);
    wait_ms(700);
  }
  const size_t frames = read_pcm(path("out.raw")).size() / 160;
  EXPECT_EQ(static_cast<size_t>(reports), frames / 5);  // 10 a second
  EXPECT_NEAR(last_out, -20.0f, 0.1f);
}

// The sound check runs the clock without a call: levels report the
// microphone, the first samples asked for are kept as a call would send them
// (after the input level), and once it ends the clock may rest again.
TEST_F(MediaEngineFiles, MicCheckKeepsTheMicrophoneWithoutACall) {
  auto mic = test::tone(24000, 440.0, 10000);
  write_pcm(path("in.raw"), mic);
  use_files(path("in.raw"), path("out.raw"), "");
  std::atomic<int> idle{0};
  std::atomic<float> last_in{kNoSignalDb};
  MediaEngine::Hooks hooks;
  hooks.levels = [&](float in, float) { last_in = in; };
  hooks.idle = [&] { ++idle; };
  MediaEngine m(hooks, audio::drivers());
  m.set_filters(0);
  ASSERT_EQ(m.open(IAXC_AUDIO_FILE), 0);
  m.set_input_level(0.5f);
  m.mic_check_start(8000);
  std::vector<int16_t> kept(9000);
  size_t n = 0;
  for (int i = 0; i < 400 && n < 8000; ++i, wait_ms(10)) n = m.mic_check_take(kept.data(), 9000);
  ASSERT_EQ(n, 8000u) << "a second kept, and no more";
  EXPECT_TRUE(m.clock_running());
  kept.resize(n);
  EXPECT_GT(test::tone_share(kept, 440.0, 8000, 0, 8000), 0.95);
  int peak = 0;
  for (int16_t v : kept) peak = std::max(peak, std::abs(int(v)));
  EXPECT_NEAR(peak, 5000, 300) << "the input level applies";
  // 10000 of 32768 at half level: about -19.3 dB of a sine's RMS.
  EXPECT_NEAR(last_in.load(), 20 * std::log10(5000 / 32768.0 / std::sqrt(2.0)), 1.0);

  // Starting again starts afresh; zero keeps nothing but still monitors.
  m.mic_check_start(0);
  EXPECT_EQ(m.mic_check_take(kept.data(), kept.size()), 0u);
  wait_ms(300);
  EXPECT_EQ(m.mic_check_take(kept.data(), kept.size()), 0u);
  const int idle_before_stop = idle.load();
  EXPECT_FALSE(m.rest_if_idle()) << "a running check keeps the clock";
  m.mic_check_stop();
  for (int i = 0; i < 300 && idle.load() == idle_before_stop; ++i) wait_ms(10);
  EXPECT_GT(idle.load(), idle_before_stop);
  EXPECT_TRUE(m.rest_if_idle());
}

TEST_F(MediaEngineFiles, DeviceListAndSelection) {
  use_files("", "", "");
  MediaEngine m({}, audio::drivers());
  ASSERT_EQ(m.open(IAXC_AUDIO_FILE), 0);
  std::vector<sound::Device> devs;
  int in = -1, out = -1, ring = -1;
  ASSERT_EQ(m.devices_get(&devs, &in, &out, &ring), 0);
  ASSERT_EQ(devs.size(), 4u);
  EXPECT_EQ(devs[0].name, "File Audio");
  EXPECT_EQ(devs[0].capabilities, 0x3F);
  EXPECT_EQ(devs[1].capabilities, IAXC_AD_INPUT);
  EXPECT_EQ(devs[2].capabilities, IAXC_AD_OUTPUT | IAXC_AD_RING);
  EXPECT_EQ(in, 0);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(ring, 0);
  EXPECT_EQ(m.devices_set(1, 2, 3), 0);
  m.devices_get(&devs, &in, &out, &ring);
  EXPECT_EQ(in, 1);
  EXPECT_EQ(out, 2);
  EXPECT_EQ(ring, 3);
  EXPECT_NE(m.devices_set(2, 2, 2), 0);  // an output-only device cannot record
  EXPECT_NE(m.devices_set(0, 9, 0), 0);
  m.devices_get(&devs, &in, &out, &ring);
  EXPECT_EQ(in, 1);
}

TEST_F(MediaEngineFiles, NullDriverForcedByEnvironmentAndUnwritableOutputFallsBack) {
  setenv("KALVANE_AUDIO_DRIVER", "null", 1);
  {
    MediaEngine m({}, audio::drivers());
    ASSERT_EQ(m.open(IAXC_AUDIO_FILE), 0);
    std::vector<sound::Device> devs;
    int in, out, ring;
    m.devices_get(&devs, &in, &out, &ring);
    ASSERT_EQ(devs.size(), 1u);
    EXPECT_EQ(devs[0].name, "Null Audio");
  }
  use_files("", dir_ + "/missing/dir/out.raw", "");
  std::mutex lock;
  std::vector<std::string> texts;
  MediaEngine::Hooks hooks;
  hooks.text = [&](const char* t) {
    std::lock_guard<std::mutex> g(lock);
    texts.push_back(t);
  };
  MediaEngine m(hooks, audio::drivers());
  ASSERT_EQ(m.open(IAXC_AUDIO_FILE), 0);
  wait_ms(100);
  m.close();
  std::lock_guard<std::mutex> g(lock);
  ASSERT_FALSE(texts.empty());
  EXPECT_NE(texts[0].find("out.raw"), std::string::npos);
}

// Two engines: A's encoded frames go straight into B, timestamped as the
// core would stamp them.
struct Pair {
  struct Sent {
    int format;
    std::vector<uint8_t> data;
    bool cng;
  };
  explicit Pair(int call_format, MediaEngine::Hooks b_hooks = {}) : format(call_format) {
    MediaEngine::Hooks h;
    h.send_voice = [this](int call, int fmt, const uint8_t* d, size_t n, bool cng) {
      {
        std::lock_guard<std::mutex> g(lock);
        sent.push_back({fmt, std::vector<uint8_t>(d, d + n), cng});
      }
      const uint32_t ts = 20 * frame++;
      if (b && deliver) {
        if (cng)
          b->receive_cng(call, ts, d[0]);
        else
          b->receive(call, fmt, ts, d, n);
      }
    };
    a = std::make_unique<MediaEngine>(h, audio::drivers());
    b = std::make_unique<MediaEngine>(std::move(b_hooks), audio::drivers());
  }
  // Opens both on files and begins call 0, selected, on each.
  bool connect(const std::string& a_in, const std::string& b_out) {
    use_files(a_in, "", "");
    if (a->open(IAXC_AUDIO_FILE) != 0) return false;
    use_files("", b_out, "");
    if (b->open(IAXC_AUDIO_FILE) != 0) return false;
    b->call_begin(0, format);
    b->select(0);
    a->call_begin(0, format);
    a->select(0);
    return true;
  }
  int format;
  std::unique_ptr<MediaEngine> a, b;
  std::mutex lock;
  std::vector<Sent> sent;
  std::atomic<uint32_t> frame{0};
  std::atomic<bool> deliver{true};
};

class TwoEngines : public MediaEngineFiles, public ::testing::WithParamInterface<int> {};

TEST_P(TwoEngines, VoiceArrivesFaithfully) {
  const int format = GetParam();
  const auto speech = test::vowel(8000 * 2);
  write_pcm(path("a_in.raw"), speech);
  Pair p(format);
  // With the filters off the codec is the one thing that changes the sound, which makes the
  // comparison with the codec alone below a fair one.
  p.a->set_filters(0);
  ASSERT_TRUE(p.connect(path("a_in.raw"), path("b_out.raw")));
  wait_ms(2300);
  p.a->close();
  p.b->close();
  const auto got = read_pcm(path("b_out.raw"));
  ASSERT_GT(got.size(), 8000u);
  {
    std::lock_guard<std::mutex> g(p.lock);
    ASSERT_FALSE(p.sent.empty());
    for (const auto& s : p.sent) EXPECT_EQ(s.format, format);
  }
  // The output lags by the engines' start offset plus the media delay.
  const auto a = test::align(speech, got, 4000, 4000, 4000);
  // As faithful as the codec alone: the engines add no damage of their own.
  const double alone =
      test::align(speech, test::codec_round_trip(format, speech), 200, 4000, 4000).correlation;
  EXPECT_GE(a.correlation, alone - 0.05) << "lag " << a.lag;
  // This guards the reference itself: if the codec alone did badly, the comparison above would
  // pass too easily. The two companding codecs must be nearly exact, GSM and Speex just
  // recognisable in waveform.
  EXPECT_GE(alone, format == IAXC_FORMAT_ULAW || format == IAXC_FORMAT_ALAW ? 0.999 : 0.7);
  const auto stats = p.b->stats(0);
  EXPECT_GT(stats.packets, 50);
  EXPECT_EQ(stats.lost, 0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, TwoEngines,
                         ::testing::Values(IAXC_FORMAT_ULAW, IAXC_FORMAT_ALAW, IAXC_FORMAT_GSM,
                                           IAXC_FORMAT_SPEEX));

// B's media thread stops once for longer than the driver catches up on (as
// on a busy machine); afterwards the voice must play again, not be taken as
// come too late for good.
TEST_F(MediaEngineFiles, PlayoutRecoversAfterTheMediaThreadStalls) {
  const auto speech = test::vowel(8000 * 4);
  write_pcm(path("a_in.raw"), speech);
  std::atomic<int> reports{0};
  MediaEngine::Hooks b_hooks;
  b_hooks.levels = [&](float, float) {  // on B's media thread
    // Reports come every 100 ms, so the fifth is due at about 0.5 s, and sleeping in the hook
    // holds up the media thread that calls it. The test is equality, so it stalls once.
    if (++reports == 5) wait_ms(300);
  };
  Pair p(IAXC_FORMAT_ULAW, b_hooks);
  p.a->set_filters(0);
  ASSERT_TRUE(p.connect(path("a_in.raw"), path("b_out.raw")));
  wait_ms(3000);
  p.a->close();
  p.b->close();
  ASSERT_GE(reports.load(), 5) << "the stall never happened";
  const auto got = read_pcm(path("b_out.raw"));
  // The stall ends about 0.8 s into B's output; from 1.5 s on the voice
  // plays as before, at some steady lag.
  ASSERT_GT(got.size(), 8000u * 2);
  const size_t from = 12000, count = got.size() - from - 1600;
  std::vector<int16_t> after(got.begin() + from, got.begin() + from + count);
  double best = 0;
  // Sample 0 of `after` is sample 12000 of the output, so `from` is added to the lag to compare
  // equal times. A negative lag means the output runs behind the speech.
  for (long lag = -4000; lag <= 4000; ++lag)
    best = std::max(best, test::correlation(after, speech, from + lag, 0, count));
  EXPECT_GT(best, 0.99) << "level after the stall " << level_db(after.data(), after.size());
}

TEST_F(MediaEngineFiles, QuelchedOrUnselectedCallsNeitherSendNorPlay) {
  const auto speech = test::vowel(8000 * 2);
  write_pcm(path("a_in.raw"), speech);
  Pair p(IAXC_FORMAT_ULAW);
  use_files(path("a_in.raw"), "", "");
  ASSERT_EQ(p.a->open(IAXC_AUDIO_FILE), 0);
  use_files("", path("b_out.raw"), "");
  ASSERT_EQ(p.b->open(IAXC_AUDIO_FILE), 0);
  p.b->call_begin(0, IAXC_FORMAT_ULAW);
  p.b->select(-1);  // B plays nothing of call 0
  p.a->call_begin(0, IAXC_FORMAT_ULAW);
  // Quelching comes before selecting, so there is no moment at which A could send a frame and
  // spoil the count of 0.
  p.a->quelch(0, true);
  p.a->select(0);
  wait_ms(300);
  EXPECT_EQ(p.frame.load(), 0u);  // quelched: nothing sent
  p.a->quelch(0, false);
  wait_ms(500);
  EXPECT_GT(p.frame.load(), 10u);
  p.a->close();
  p.b->close();
  EXPECT_TRUE(bursts(read_pcm(path("b_out.raw"))).empty());
  // B still counts the packets of a call that is not selected; selection decides what is played,
  // not what is received.
  EXPECT_GT(p.b->stats(0).packets, 10);
}

TEST_F(MediaEngineFiles, AudioOutputOffSilencesVoiceButNotSounds) {
  write_pcm(path("a_in.raw"), test::vowel(8000 * 2));
  Pair p(IAXC_FORMAT_ULAW);
  p.b->set_audio_output(1);
  ASSERT_TRUE(p.connect(path("a_in.raw"), path("b_out.raw")));
  std::vector<short> tone(800, 1234);
  Sound t{tone.data(), 800, false, 0};
  wait_ms(400);
  p.b->play_sound(t, 0);
  wait_ms(400);
  p.a->close();
  p.b->close();
  const auto out = read_pcm(path("b_out.raw"));
  const auto b = bursts(out);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].second, 800u);
  EXPECT_EQ(out[b[0].first], 1234);
}

TEST_F(MediaEngineFiles, MutedMicrophoneSendsOneComfortNoiseFrame) {
  for (int filters : {IAXC_FILTER_CN, 0}) {
    Pair p(IAXC_FORMAT_GSM);
    // B is not opened in this test; the frames are just recorded in the list.
    p.deliver = false;
    use_files("", "", "");
    ASSERT_EQ(p.a->open(IAXC_AUDIO_FILE), 0);
    p.a->set_filters(filters);
    p.a->set_silence_threshold(0.0f);
    p.a->call_begin(0, IAXC_FORMAT_GSM);
    p.a->select(0);
    wait_ms(300);
    p.a->close();
    std::lock_guard<std::mutex> g(p.lock);
    if (filters) {
      // 300 ms hold about 15 frames of silence, yet one frame goes out: silence is announced once,
      // not repeated for each frame. Without the comfort noise filter nothing is sent at all.
      ASSERT_EQ(p.sent.size(), 1u);
      EXPECT_TRUE(p.sent[0].cng);
      EXPECT_EQ(p.sent[0].data, std::vector<uint8_t>{99});  // digital silence
    } else {
      EXPECT_TRUE(p.sent.empty());
    }
  }
}

TEST_F(MediaEngineFiles, SpeexSettingsShapeCallsBegunAfterwards) {
  write_pcm(path("a_in.raw"), test::vowel(8000 * 2));
  struct Case {
    int bitrate;
    size_t bytes;  // per 20 ms frame
  };
  // At 8000 bit/s a frame of 20 ms takes 160 bits, 20 bytes. At 15000 it takes 300 bits, 37.5
  // bytes, rounded up to 38. A negative bit rate leaves the codec's choice alone.
  for (const Case& c : {Case{8000, 20}, Case{-1000, 38}}) {  // -1: the codec's own (15 kbit/s)
    Pair p(IAXC_FORMAT_SPEEX);
    p.deliver = false;
    use_files(path("a_in.raw"), "", "");
    ASSERT_EQ(p.a->open(IAXC_AUDIO_FILE), 0);
    p.a->set_filters(0);
    // The settings have to come before call_begin, since they apply when a call's encoder is set
    // up.
    p.a->set_speex_settings(1, -1.0f, c.bitrate, 0, 0, 3);
    p.a->call_begin(0, IAXC_FORMAT_SPEEX);
    p.a->select(0);
    wait_ms(300);
    p.a->close();
    std::lock_guard<std::mutex> g(p.lock);
    ASSERT_GT(p.sent.size(), 5u);
    for (const auto& s : p.sent) EXPECT_EQ(s.data.size(), c.bytes) << c.bitrate;
  }
}

}  // namespace
}  // namespace kalvane::media

namespace kalvane::media {
namespace {

// The media clock with its idle hook answered as the engine answers it: the
// test thread plays the engine's processing thread.
class MediaClock : public MediaEngineFiles {
 protected:
  MediaEngine::Hooks hooks() {
    MediaEngine::Hooks h;
    h.idle = [this] {
      std::lock_guard<std::mutex> g(lock_);
      ++idle_calls_;
      changed_.notify_all();
    };
    h.levels = [this](float, float out) {
      std::lock_guard<std::mutex> g(lock_);
      last_out_ = out;
    };
    h.text = [this](const char* t) {
      std::lock_guard<std::mutex> g(lock_);
      texts_.push_back(t);
    };
    return h;
  }
  // Waits (bounded) for the idle hook to have been called `n` times.
  bool wait_idle(int n) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::seconds(20), [&] { return idle_calls_ >= n; });
  }
  size_t frames_written() const { return read_pcm(path("out.raw")).size() / 160; }
  // Waits (bounded) until the output file holds at least `n` frames.
  bool wait_frames(size_t n) const {
    for (int i = 0; i < 2000 && frames_written() < n; ++i) wait_ms(10);
    return frames_written() >= n;
  }

  std::mutex lock_;
  std::condition_variable changed_;
  int idle_calls_ = 0;
  float last_out_ = 0;
  std::vector<std::string> texts_;
};

TEST_F(MediaClock, RunsOnlyWhileACallOrASoundNeedsIt) {
  use_files("", path("out.raw"), "");
  MediaEngine m(hooks(), audio::drivers());
  ASSERT_EQ(m.open(IAXC_AUDIO_FILE), 0);
  EXPECT_TRUE(m.clock_running()) << "opening tries the device";

  // Nothing to do: the hook asks, the clock stops and writes no more.
  ASSERT_TRUE(wait_idle(1));
  ASSERT_TRUE(m.rest_if_idle());
  EXPECT_FALSE(m.clock_running());
  EXPECT_FALSE(m.rest_if_idle()) << "already resting";
  EXPECT_EQ(last_out_, kNoSignalDb) << "meters fall when the clock stops";
  const size_t rested_at = frames_written();
  wait_ms(300);
  EXPECT_EQ(frames_written(), rested_at);

  // A sound starts it; once the sound is over it may rest again, and the
  // file goes on where it stopped, the sound whole in it.
  std::vector<short> beep(1600, 1000);
  Sound b{beep.data(), 1600, false, 0};
  ASSERT_GT(m.play_sound(b, 0), 0);
  EXPECT_TRUE(m.clock_running());
  ASSERT_TRUE(wait_idle(2));
  ASSERT_TRUE(m.rest_if_idle());
  auto out = read_pcm(path("out.raw"));
  ASSERT_EQ(bursts(out).size(), 1u);
  EXPECT_EQ(bursts(out)[0].first, rested_at * 160) << "no frame lost or repeated at the restart";
  EXPECT_EQ(bursts(out)[0].second, 1600u);

  // A call keeps it running however long it lasts; the idle hook stays quiet.
  m.call_begin(0, IAXC_FORMAT_ULAW);
  EXPECT_TRUE(m.clock_running());
  const size_t call_start = frames_written();
  ASSERT_TRUE(wait_frames(call_start + 75));  // a second and a half of call
  EXPECT_FALSE(m.rest_if_idle());
  {
    std::lock_guard<std::mutex> g(lock_);
    EXPECT_EQ(idle_calls_, 2);
  }
  m.call_end(0);
  ASSERT_TRUE(wait_idle(3));
  EXPECT_TRUE(m.rest_if_idle());

  // What is said while the clock rests reaches the user without starting it.
  {
    std::lock_guard<std::mutex> g(lock_);
    texts_.clear();
  }
  EXPECT_NE(m.devices_set(0, 9, 0), 0);
  ASSERT_TRUE(wait_idle(4)) << "the engine is asked to deliver the text";
  EXPECT_FALSE(m.rest_if_idle());
  EXPECT_FALSE(m.clock_running());
  {
    std::lock_guard<std::mutex> g(lock_);
    ASSERT_EQ(texts_.size(), 1u);
    EXPECT_EQ(texts_[0], "No such audio device");
  }
  m.close();
}

}  // namespace
}  // namespace kalvane::media
