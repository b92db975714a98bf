// Two engines (the iaxcli client) call each other on loopback through every
// codec, directly and through the impairment relay; the received audio is
// compared with what was sent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "iaxc.h"
#include "media/codec.h"
#include "media/levels.h"
#include "peer_process.h"
#include "signals.h"

namespace kalvane::media {
namespace {

using test::read_pcm;
using test::write_pcm;

using kalvane::test::JsonField;
using kalvane::test::PeerProcess;
using Clock = std::chrono::steady_clock;

// Starts a process with the file driver's variables set for it alone.
std::unique_ptr<PeerProcess> spawn(const std::vector<std::string>& argv, const std::string& in,
                                   const std::string& out) {
  auto set = [](const char* name, const std::string& v) {
    if (v.empty())
      unsetenv(name);
    else
      setenv(name, v.c_str(), 1);
  };
  set("KALVANE_AUDIO_IN", in);
  set("KALVANE_AUDIO_OUT", out);
  unsetenv("KALVANE_AUDIO_RING");
  unsetenv("KALVANE_AUDIO_DRIVER");
  auto p = std::make_unique<PeerProcess>(argv);
  unsetenv("KALVANE_AUDIO_IN");
  unsetenv("KALVANE_AUDIO_OUT");
  return p;
}

// A call from engine A (reading `in`) to engine B (writing b_out.raw).
class Call {
 public:
  // Without `input`: 3.5 s of a speech-like sound, then a tone.
  Call(int format, bool relay, int filters = 0, std::vector<int16_t> input = {}) {
    const std::string mask = std::to_string(filters);
    char tmpl[] = "/tmp/kalvane-2eng-XXXXXX";
    dir_ = mkdtemp(tmpl);
    const std::string f = std::to_string(format) + "," + std::to_string(format);
    if (input.empty()) {
      input = test::vowel(8000 * 7 / 2);
      const auto tone = test::tone(8000 * 3, 440.0);
      input.insert(input.end(), tone.begin(), tone.end());
    }
    write_pcm(dir_ + "/in.raw", input);
    // B takes a free port and tells which.
    b_ = spawn({IAXCLI, "--port", "0", "--audio", "file", "--accept-direct", "--answer", "0",
                "--formats", f, "--filters", mask, "--duration", "20000"},
               "", dir_ + "/b_out.raw");
    port_ = JsonField(b_->WaitFor("\"event\": \"ready\"", 10000), "port");
    b_start_ = Clock::now();
    if (relay) {
      relay_ = std::make_unique<PeerProcess>(std::vector<std::string>{
          PYTHON3, RELAY_PY, "--target", "127.0.0.1:" + port_, "--loss", "5", "--dup", "5",
          "--reorder", "5", "--delay", "50", "--jitter", "40", "--seed", "11", "--duration", "30"});
      port_ = JsonField(relay_->WaitFor("\"listening\"", 10000), "port");
    }
    a_ = spawn({IAXCLI, "--port", "0", "--audio", "file", "--call", "127.0.0.1:" + port_ + "/100",
                "--formats", f, "--filters", mask, "--duration", "20000"},
               dir_ + "/in.raw", dir_ + "/a_out.raw");
  }
  ~Call() {
    a_->Close();
    b_->Close();
    if (relay_) relay_->Close();
  }
  bool connected() {
    if (port_.empty() || port_ == "0") {
      ADD_FAILURE() << "B told no port it listens on";
      return false;
    }
    const bool ok = !a_->WaitFor(
                           [](const std::string& l) {
                             return l.find("\"state\"") != std::string::npos &&
                                    l.find("\"complete\"") != std::string::npos;
                           },
                           10000)
                         .empty();
    if (!ok)
      for (const auto& l : a_->Lines()) ADD_FAILURE() << "A: " << l;
    return ok;
  }
  // Seconds of B's output file so far.
  double b_seconds() const {
    return std::chrono::duration<double>(Clock::now() - b_start_).count();
  }
  void a_command(const std::string& c) { a_->Send(c); }
  void hang_up() {
    a_->Send("hangup");
    b_->WaitFor("\"flags\": [\"selected\"]", 5000);
  }
  std::string last_b_netstat() {
    b_->WaitFor("no such line", 300);  // take in what B printed so far
    std::string last;
    for (const auto& l : b_->Lines())
      if (l.find("\"netstat\"") != std::string::npos) last = l;
    return last;
  }
  std::vector<int16_t> sent() const { return read_pcm(dir_ + "/in.raw"); }
  std::vector<int16_t> received() const { return read_pcm(dir_ + "/b_out.raw"); }

 private:
  std::string dir_, port_;
  std::unique_ptr<PeerProcess> a_, b_, relay_;
  Clock::time_point b_start_;
};

void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

int netstat_field(const std::string& line, const char* key) {
  // The "local" block comes first: what B measured on what it received.
  const auto local = line.find("\"local\"");
  if (local == std::string::npos) return -1;
  const std::string v = JsonField(line.substr(local + 9), key);
  return v.empty() ? -1 : std::stoi(v);
}

struct Case {
  const char* name;
  int format;
  bool relay;
  double max_loss;  // of correlation, compared with the codec alone
  int filters = 0;
};

class TwoEngineMedia : public ::testing::TestWithParam<Case> {};

TEST_P(TwoEngineMedia, SpeechArrives) {
  const Case& k = GetParam();
  Call call(k.format, k.relay, k.filters);
  ASSERT_TRUE(call.connected());
  sleep_s(6.0);
  const std::string netstat = call.last_b_netstat();
  call.hang_up();
  const auto sent = call.sent();
  const auto got = call.received();
  ASSERT_GT(got.size(), 8000u * 6);
  // A second of speech and a second of the tone from what A sent, found in
  // what B played, against the same through the codec alone.
  const auto alone = test::codec_round_trip(k.format, sent);
  for (size_t from : {16000u, 36000u}) {
    const auto a = test::align(sent, got, 16000, from, 8000);
    const double codec_alone = test::align(sent, alone, 200, from, 8000).correlation;
    EXPECT_GE(a.correlation, codec_alone - k.max_loss) << "at " << from << ", lag " << a.lag;
    std::printf("%s at %zu: correlation %.3f (codec alone %.3f), lag %ld\n", k.name, from,
                a.correlation, codec_alone, a.lag);
  }
  ASSERT_FALSE(netstat.empty());
  std::printf("%s: B's netstat %s\n", k.name, netstat.c_str());
  EXPECT_GT(netstat_field(netstat, "packets"), 100);
  if (k.relay) {
    EXPECT_GT(netstat_field(netstat, "losscnt"), 0) << netstat;
    EXPECT_GT(netstat_field(netstat, "jitter"), 5) << netstat;
    EXPECT_GE(netstat_field(netstat, "delay"), 30) << netstat;
  } else {
    EXPECT_EQ(netstat_field(netstat, "losscnt"), 0) << netstat;
    EXPECT_LE(netstat_field(netstat, "delay"), 45) << netstat;  // against 80 at 40 ms jitter
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, TwoEngineMedia,
    ::testing::Values(Case{"ulaw", IAXC_FORMAT_ULAW, false, 0.99},
                      Case{"alaw", IAXC_FORMAT_ALAW, false, 0.99},
                      Case{"gsm", IAXC_FORMAT_GSM, false, 0.85},
                      Case{"speex", IAXC_FORMAT_SPEEX, false, 0.85},
                      Case{"ulaw_relay", IAXC_FORMAT_ULAW, true, 0.8},
                      Case{"alaw_relay", IAXC_FORMAT_ALAW, true, 0.8},
                      Case{"gsm_relay", IAXC_FORMAT_GSM, true, 0.7},
                      Case{"speex_relay", IAXC_FORMAT_SPEEX, true, 0.7},
                      // Noise reduction, analog AGC and comfort noise, as shipped.
                      Case{"gsm_default_filters", IAXC_FORMAT_GSM, false, 0.3,
                           IAXC_FILTER_DENOISE | IAXC_FILTER_AAGC | IAXC_FILTER_CN}),
    [](const auto& info) { return std::string(info.param.name); });

// Real speech from the speech synthesiser, at 8 kHz; empty when the
// synthesiser or the converter is missing.
std::vector<int16_t> spoken_sentence() {
  char tmpl[] = "/tmp/kalvane-speech-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string cmd =
      "espeak-ng -v en -s 140 -w " + dir + "/s.wav 'The quick brown fox jumps over the lazy " +
      "dog. Voice travels over the network with care.' >/dev/null 2>&1 && sox " + dir +
      "/s.wav -r 8000 -c 1 -b 16 -e signed-integer -t raw " + dir + "/s.raw >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return {};
  return read_pcm(dir + "/s.raw");
}

class SpokenSpeech : public ::testing::TestWithParam<int> {};

TEST_P(SpokenSpeech, ArrivesWellCorrelated) {
  const auto speech = spoken_sentence();
  if (speech.size() < 8000 * 5) GTEST_SKIP() << "espeak-ng and sox are needed";
  const int format = GetParam();
  Call call(format, false, 0, speech);
  ASSERT_TRUE(call.connected());
  sleep_s(speech.size() / 8000.0);
  call.hang_up();
  const auto got = call.received();
  const auto alone = test::codec_round_trip(format, speech);
  for (size_t from : {16000u, 24000u}) {
    const auto a = test::align(speech, got, 16000, from, 8000);
    const double codec_alone = test::align(speech, alone, 200, from, 8000).correlation;
    std::printf("spoken, format %d at %zu: correlation %.3f (codec alone %.3f)\n", format, from,
                a.correlation, codec_alone);
    EXPECT_GE(a.correlation, codec_alone - 0.03);
    EXPECT_GE(a.correlation, format == IAXC_FORMAT_ULAW ? 0.99 : 0.8);
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, SpokenSpeech,
                         ::testing::Values(IAXC_FORMAT_ULAW, IAXC_FORMAT_GSM, IAXC_FORMAT_SPEEX));

double level_at(const std::vector<int16_t>& pcm, double from_s, double to_s) {
  const size_t a = static_cast<size_t>(from_s * 8000), b = static_cast<size_t>(to_s * 8000);
  if (b > pcm.size() || a >= b) return kNoSignalDb;
  return level_db(pcm.data() + a, b - a);
}

TEST(TwoEngineMedia, DtmfAndHoldDuringMedia) {
  Call call(IAXC_FORMAT_GSM, false);
  ASSERT_TRUE(call.connected());
  sleep_s(1.0);
  const double dtmf_at = call.b_seconds();
  call.a_command("dtmf 1234#");
  sleep_s(1.0);
  const double hold_at = call.b_seconds();
  call.a_command("hold 0");
  sleep_s(1.5);
  const double unhold_at = call.b_seconds();
  call.a_command("unhold 0");
  sleep_s(1.5);
  call.hang_up();
  const auto got = call.received();
  // Speech goes on after the digits, stops while on hold, comes back after.
  EXPECT_GT(level_at(got, dtmf_at + 0.3, hold_at), -40.0);
  EXPECT_LT(level_at(got, hold_at + 0.4, unhold_at), -60.0);
  EXPECT_GT(level_at(got, unhold_at + 0.4, unhold_at + 1.2), -40.0);
}

}  // namespace
}  // namespace kalvane::media
