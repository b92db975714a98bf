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

// Starts a process with the file driver's variables set for it alone; its
// files run at `rate`.
std::unique_ptr<PeerProcess> spawn(const std::vector<std::string>& argv, const std::string& in,
                                   const std::string& out, int rate = 8000) {
  auto set = [](const char* name, const std::string& v) {
    if (v.empty())
      unsetenv(name);
    else
      setenv(name, v.c_str(), 1);
  };
  set("KALVANE_AUDIO_IN", in);
  set("KALVANE_AUDIO_OUT", out);
  set("KALVANE_AUDIO_FILE_RATE", rate == 8000 ? "" : std::to_string(rate));
  unsetenv("KALVANE_AUDIO_RING");
  unsetenv("KALVANE_AUDIO_DRIVER");
  auto p = std::make_unique<PeerProcess>(argv);
  unsetenv("KALVANE_AUDIO_IN");
  unsetenv("KALVANE_AUDIO_OUT");
  unsetenv("KALVANE_AUDIO_FILE_RATE");
  return p;
}

// A call from engine A (reading `in`) to engine B (writing b_out.raw).
class Call {
 public:
  // Without `input`: 3.5 s of a speech-like sound, then a tone. Both
  // engines' files run at `rate`.
  Call(int format, bool relay, int filters = 0, std::vector<int16_t> input = {}, int rate = 8000,
       int b_calls = 1) {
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
    // B allows the narrowband codecs too, for a second caller.
    const std::string b_formats =
        std::to_string(format) + "," + std::to_string(format | IAXC_FORMAT_ULAW);
    b_ = spawn(
        {IAXCLI, "--port", "0", "--audio", "file", "--accept-direct", "--answer", "0", "--formats",
         b_formats, "--filters", mask, "--duration", "30000", "--calls", std::to_string(b_calls)},
        "", dir_ + "/b_out.raw", rate);
    port_ = JsonField(b_->WaitFor("\"event\": \"ready\"", 10000), "port");
    b_start_ = Clock::now();
    if (relay) {
      relay_ = std::make_unique<PeerProcess>(std::vector<std::string>{
          PYTHON3, RELAY_PY, "--target", "127.0.0.1:" + port_, "--loss", "5", "--dup", "5",
          "--reorder", "5", "--delay", "50", "--jitter", "40", "--seed", "11", "--duration", "30"});
      port_ = JsonField(relay_->WaitFor("\"listening\"", 10000), "port");
    }
    a_ = spawn({IAXCLI, "--port", "0", "--audio", "file", "--call", "127.0.0.1:" + port_ + "/100",
                "--formats", f, "--filters", mask, "--duration", "30000"},
               dir_ + "/in.raw", dir_ + "/a_out.raw", rate);
  }
  ~Call() {
    a_->Close();
    b_->Close();
    if (relay_) relay_->Close();
    if (c_) c_->Close();
  }
  // A second, narrowband caller C (u-law, 8 kHz files) rings B, which
  // answers it on its next appearance and so plays C from then on.
  bool second_caller(const std::vector<int16_t>& input) {
    write_pcm(dir_ + "/c_in.raw", input);
    const std::string f = std::to_string(IAXC_FORMAT_ULAW) + "," + std::to_string(IAXC_FORMAT_ULAW);
    c_ = spawn({IAXCLI, "--port", "0", "--audio", "file", "--call", "127.0.0.1:" + port_ + "/101",
                "--formats", f, "--duration", "30000"},
               dir_ + "/c_in.raw", dir_ + "/c_out.raw");
    return !c_->WaitFor(
                  [](const std::string& l) {
                    return l.find("\"state\"") != std::string::npos &&
                           l.find("\"complete\"") != std::string::npos;
                  },
                  15000)
                .empty();
  }
  void b_command(const std::string& c) { b_->Send(c); }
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
  std::unique_ptr<PeerProcess> a_, b_, relay_, c_;
  Clock::time_point b_start_;
};

void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

int netstat_field(const std::string& line, const char* key) {
  // The "local" block comes first: what B measured on what it received.
  const auto local = line.find("\"local\"");
  if (local == std::string::npos) return -1;
  // The quoted key is 7 characters and the colon and space after it are 2, so the search starts at
  // the block's opening brace. A missing block or field gives -1, which can't be mistaken for a
  // count of 0.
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
// Test names and messages show the case, not its bytes (which hold
// pointers and change on every build).
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TwoEngineMedia : public ::testing::TestWithParam<Case> {};

TEST_P(TwoEngineMedia, SpeechArrives) {
  const Case& k = GetParam();
  Call call(k.format, k.relay, k.filters);
  ASSERT_TRUE(call.connected());
  sleep_s(6.0);
  // The statistics are collected before the hangup, while the call is still up.
  const std::string netstat = call.last_b_netstat();
  call.hang_up();
  const auto sent = call.sent();
  const auto got = call.received();
  ASSERT_GT(got.size(), 8000u * 6);
  // A second of speech and a second of the tone from what A sent, found in
  // what B played, against the same through the codec alone.
  const auto alone = test::codec_round_trip(k.format, sent);
  // 16000 is 2 s in and the window ends at 3 s, before the speech stops at 3.5 s. 36000 is 4.5 s
  // in, wholly inside the tone.
  for (size_t from : {16000u, 36000u}) {
    // B's file starts before the call does, so the match may lie up to 2 s later; the codec's own
    // delay fits in 200 samples.
    const auto a = test::align(sent, got, 16000, from, 8000);
    const double codec_alone = test::align(sent, alone, 200, from, 8000).correlation;
    EXPECT_GE(a.correlation, codec_alone - k.max_loss) << "at " << from << ", lag " << a.lag;
    std::printf("%s at %zu: correlation %.3f (codec alone %.3f), lag %ld\n", k.name, from,
                a.correlation, codec_alone, a.lag);
  }
  ASSERT_FALSE(netstat.empty());
  std::printf("%s: B's netstat %s\n", k.name, netstat.c_str());
  EXPECT_GT(netstat_field(netstat, "packets"), 100);
  // The relay run must show its damage in B's figures, which proves that the audio really went
  // through it; the direct run must show no loss.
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
    [](const auto& instance) { return std::string(instance.param.name); });

// Real speech from the speech synthesiser, at `rate`; empty when the
// synthesiser or the converter is missing.
std::vector<int16_t> spoken_sentence(int rate = 8000) {
  char tmpl[] = "/tmp/kalvane-speech-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string cmd =
      "espeak-ng -v en -s 140 -w " + dir + "/s.wav 'The quick brown fox jumps over the lazy " +
      "dog. Voice travels over the network with care.' >/dev/null 2>&1 && sox " + dir +
      "/s.wav -r " + std::to_string(rate) + " -c 1 -b 16 -e signed-integer -t raw " + dir +
      "/s.raw >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return {};
  return read_pcm(dir + "/s.raw");
}

class SpokenSpeech : public ::testing::TestWithParam<int> {};

TEST_P(SpokenSpeech, ArrivesWellCorrelated) {
  const auto speech = spoken_sentence();
  // Five seconds are 40000 samples. The later window ends at 32000, so this leaves a second to
  // spare.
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
    // Two limits apply: the engines may cost at most 0.03 against the codec alone, and the result
    // must also be good in itself, in case the codec alone does badly.
    EXPECT_GE(a.correlation, codec_alone - 0.03);
    EXPECT_GE(a.correlation, format == IAXC_FORMAT_ULAW ? 0.99 : 0.8);
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, SpokenSpeech,
                         ::testing::Values(IAXC_FORMAT_ULAW, IAXC_FORMAT_GSM, IAXC_FORMAT_SPEEX));

double level_at(const std::vector<int16_t>& pcm, double from_s, double to_s) {
  const size_t a = static_cast<size_t>(from_s * 8000), b = static_cast<size_t>(to_s * 8000);
  // A window that is empty or runs past the end of the file counts as silence, so the checks that
  // expect sound fail on a recording that is too short.
  if (b > pcm.size() || a >= b) return kNoSignalDb;
  return level_db(pcm.data() + a, b - a);
}

TEST(TwoEngineMedia, DtmfAndHoldDuringMedia) {
  Call call(IAXC_FORMAT_GSM, false);
  ASSERT_TRUE(call.connected());
  sleep_s(1.0);
  // Each time is taken just before its command is sent, so it marks the earliest moment at which
  // the change can show in B's output.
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
  // The margins of 0.3 and 0.4 s let a command take effect and audio already under way play out.
  // With the hold at 3.0 s and the release at 4.5 s, the silence is measured from 3.4 to 4.5 s.
  EXPECT_LT(level_at(got, hold_at + 0.4, unhold_at), -60.0);
  EXPECT_GT(level_at(got, unhold_at + 0.4, unhold_at + 1.2), -40.0);
}

// Wideband calls, file driver at 16 kHz on both sides: 2 s of a 6 kHz tone
// (beyond any narrowband codec), then spoken speech. What B plays must hold
// the tone, and the speech well correlated with what A sent.
struct WideCase {
  const char* name;
  int format;
  bool wide;  // carries the 6 kHz tone (else: must not)
  double min_speech_corr;
};
void PrintTo(const WideCase& c, std::ostream* os) { *os << c.name; }

class WidebandCall : public ::testing::TestWithParam<WideCase> {};

constexpr int kWide = 16000;

std::vector<int16_t> tone_then_speech(const std::vector<int16_t>& speech) {
  auto input = test::tone(2 * kWide, 6000.0, 8000, kWide);
  input.insert(input.end(), speech.begin(), speech.end());
  return input;
}

TEST_P(WidebandCall, SixKilohertzToneAndSpeechArrive) {
  const WideCase& k = GetParam();
  const auto speech = spoken_sentence(kWide);
  if (speech.size() < kWide * 4) GTEST_SKIP() << "espeak-ng and sox are needed";
  const auto sent = tone_then_speech(speech);
  Call call(k.format, false, 0, sent, kWide);
  ASSERT_TRUE(call.connected());
  sleep_s(sent.size() / double(kWide) + 1.0);
  call.hang_up();
  const auto got = call.received();
  ASSERT_GT(got.size(), sent.size() / 2);
  // Where the tone's middle second landed: align on the speech, then look a
  // second before the speech began.
  const size_t speech_from = 2 * kWide + kWide / 2;
  const auto a = test::align(sent, got, 4 * kWide, speech_from, 2 * kWide);
  std::printf("%s: speech correlation %.3f at lag %ld samples\n", k.name, a.correlation, a.lag);
  const size_t tone_at = static_cast<size_t>(kWide / 2 + a.lag);
  const double share = test::tone_share(got, 6000.0, kWide, tone_at, kWide);
  std::printf("%s: 6 kHz share %.3f\n", k.name, share);
  if (k.wide)
    EXPECT_GE(share, 0.5);
  else
    EXPECT_LT(share, 0.05) << "a narrowband call cannot carry 6 kHz";
  EXPECT_GE(a.correlation, k.min_speech_corr);
}

INSTANTIATE_TEST_SUITE_P(Codecs, WidebandCall,
                         ::testing::Values(WideCase{"g722", IAXC_FORMAT_G722, true, 0.9},
                                           WideCase{"speex_wb", IAXC_FORMAT_SPEEX16, true, 0.8},
                                           WideCase{"opus", IAXC_FORMAT_OPUS, true, 0.8},
                                           // Resampled to 8 kHz and back.
                                           WideCase{"ulaw", IAXC_FORMAT_ULAW, false, 0.9}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// B holds a wideband Opus call from A on appearance 0 and takes a
// narrowband u-law call from C on appearance 1: B plays C's 1 kHz tone,
// then, back on appearance 0, A's 6 kHz tone again.
TEST(WidebandCall, NarrowbandCallBesideIt) {
  const auto a_in = test::tone(30 * kWide, 6000.0, 8000, kWide);
  Call call(IAXC_FORMAT_OPUS, false, 0, a_in, kWide, 2);
  ASSERT_TRUE(call.connected());
  sleep_s(2.0);
  const double wide_until = call.b_seconds();
  ASSERT_TRUE(call.second_caller(test::tone(30 * 8000, 1000.0, 8000)));
  const double narrow_from = call.b_seconds();
  sleep_s(3.0);
  const double narrow_until = call.b_seconds();
  call.b_command("select 0");
  sleep_s(3.0);
  const double back_until = call.b_seconds();
  call.hang_up();
  const auto got = call.received();
  // The file may trail the wall clock a little under load: judge the middle
  // of each phase.
  auto share = [&](double hz, double from_s, double to_s) {
    const double mid = (from_s + to_s) / 2;
    const size_t at = static_cast<size_t>((mid - 0.5) * kWide);
    return test::tone_share(got, hz, kWide, at, kWide);
  };
  EXPECT_GE(share(6000.0, wide_until - 1.5, wide_until), 0.5) << "A before C";
  EXPECT_GE(share(1000.0, narrow_from, narrow_until), 0.5) << "C's narrowband call";
  EXPECT_GE(share(6000.0, narrow_until + 0.5, back_until), 0.5) << "A again";
}

}  // namespace
}  // namespace kalvane::media
