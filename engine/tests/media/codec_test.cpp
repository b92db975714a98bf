// Every codec carries speech and a tone through encode and decode, with a
// fidelity fitting its kind; payload framing and concealment behave.
#include "media/codec.h"

#include <gtest/gtest.h>
#include <speex/speex.h>

#include "iaxc.h"
#include "media/speex_codec.h"
#include "signals.h"

namespace kalvane::media {
namespace {

// These tests push synthetic signals through the encoders and decoders found by format and compare
// what comes out with what went in. The fidelity tests use the shared round trip and then
// correlation or signal-to-noise ratio, depending on whether the codec may delay or reshape the
// signal. The framing, concealment and loss tests drive encoder and decoder objects directly,
// because they need payloads or gaps that a plain round trip does not produce. A decoder carries
// state from frame to frame, so packets are fed in order and each comparison starts with a new
// one.
std::vector<int16_t> round_trip(int format, const std::vector<int16_t>& in,
                                std::vector<size_t>* sizes = nullptr) {
  return test::codec_round_trip(format, in, sizes);
}

// The correlations are lower limits on the match at the best lag, where 1 is a perfect copy up to
// scale. They are set per codec, near 1 for the G.711 pair and looser for the speech coders.
struct Case {
  int format;
  double min_speech_corr;
  double min_tone_corr;
  size_t frame_bytes;  // 0: variable
};
// Test names and messages show the case, not its bytes (which hold
// pointers and change on every build).
void PrintTo(const Case& c, std::ostream* os) { *os << "format " << c.format; }

class CodecFidelity : public ::testing::TestWithParam<Case> {};

// One second of speech and of a tone at the codec's own rate; wideband
// codecs must carry a 6 kHz tone, which no narrowband one can.
TEST_P(CodecFidelity, SpeechAndToneSurvive) {
  const Case& k = GetParam();
  const int rate = codec_rate(k.format);
  // At 8000 Hz this skips 1600 samples (200 ms) and the search below allows a lag of 200 samples
  // (25 ms). Comparing 600 ms after the skip leaves 200 ms at the end, so a shifted window stays
  // inside the signal.
  const size_t second = static_cast<size_t>(rate), skip = second / 5;
  const long max_lag = rate / 40;
  const auto speech = test::vowel(second, 8000, rate);
  std::vector<size_t> sizes;
  const auto out = round_trip(k.format, speech, &sizes);
  ASSERT_EQ(out.size(), speech.size());
  for (size_t s : sizes) {
    EXPECT_GT(s, 0u);
    if (k.frame_bytes) {
      EXPECT_EQ(s, k.frame_bytes);
    }
  }
  // Skip the coder's start-up; allow for its algorithmic delay.
  const auto a = test::align(speech, out, max_lag, skip, 3 * second / 5);
  EXPECT_GE(a.correlation, k.min_speech_corr) << "lag " << a.lag;
  // A 6 kHz tone lies above the 4 kHz limit of 8 kHz sampling, so it passes only if the codec
  // really works at 16 kHz.
  const auto sine = test::tone(second, rate == 8000 ? 1000 : 6000, 10000, rate);
  const auto tone_out = round_trip(k.format, sine);
  EXPECT_GE(test::align(sine, tone_out, max_lag, skip, 3 * second / 5).correlation,
            k.min_tone_corr);
}

INSTANTIATE_TEST_SUITE_P(AllCodecs, CodecFidelity,
                         ::testing::Values(Case{IAXC_FORMAT_ULAW, 0.999, 0.999, 160},
                                           Case{IAXC_FORMAT_ALAW, 0.999, 0.999, 160},
                                           Case{IAXC_FORMAT_GSM, 0.85, 0.85, 33},
                                           Case{IAXC_FORMAT_SPEEX, 0.85, 0.8, 0},
                                           Case{IAXC_FORMAT_G722, 0.95, 0.9, 160},
                                           Case{IAXC_FORMAT_SPEEX16, 0.85, 0.8, 0},
                                           Case{IAXC_FORMAT_OPUS, 0.85, 0.8, 0}));

TEST(Codec, G711IsNearlyTransparent) {
  const auto speech = test::vowel(8000);
  for (int f : {IAXC_FORMAT_ULAW, IAXC_FORMAT_ALAW}) {
    const auto out = round_trip(f, speech);
    // The lag is fixed at 0 and nothing is skipped, since G.711 codes each sample by itself and
    // has neither delay nor start-up.
    EXPECT_GT(test::snr_db(speech, out, 0, 0, 8000), 30.0) << f;
  }
}

TEST(Codec, SupportedFormatsExcludeIlbcAndHaveFactories) {
  const int formats = codec_formats();
  EXPECT_EQ(formats, IAXC_FORMAT_ULAW | IAXC_FORMAT_ALAW | IAXC_FORMAT_GSM | IAXC_FORMAT_SPEEX |
                         IAXC_FORMAT_G722 | IAXC_FORMAT_SPEEX16 | IAXC_FORMAT_OPUS);
  for (int wide : {IAXC_FORMAT_G722, IAXC_FORMAT_SPEEX16, IAXC_FORMAT_OPUS})
    EXPECT_EQ(codec_rate(wide), 16000) << wide;
  EXPECT_EQ(codec_rate(IAXC_FORMAT_GSM), 8000);
  EXPECT_EQ(find_codec(IAXC_FORMAT_ILBC), nullptr);
  EXPECT_EQ(find_codec(IAXC_FORMAT_G729A), nullptr);
}

TEST(Codec, MultiFramePayloadsDecodeToAllTheirFrames) {
  // Two 20 ms frames in one payload, as peers may send them.
  for (int format : {IAXC_FORMAT_ULAW, IAXC_FORMAT_GSM, IAXC_FORMAT_SPEEX}) {
    const CodecInfo* c = find_codec(format);
    auto enc = c->make_encoder(SpeexSettings{});
    auto dec = c->make_decoder(SpeexSettings{});
    const auto speech = test::vowel(320);
    std::vector<uint8_t> payload;
    if (format == IAXC_FORMAT_SPEEX) {
      // Speex frames are bit-packed one after another.
      SpeexBits bits;
      speex_bits_init(&bits);
      void* st = speex_encoder_init(&speex_nb_mode);
      spx_int16_t pcm[320];
      std::copy(speech.begin(), speech.end(), pcm);
      // Both frames go into the same bit buffer before it is written out. Writing them separately
      // would pad each to a whole byte and put filler bits between them.
      speex_encode_int(st, pcm, &bits);
      speex_encode_int(st, pcm + 160, &bits);
      payload.resize(200);
      // The vector is first made large enough for the write and then cut to the number of bytes
      // actually written, so decode sees no trailing filler.
      payload.resize(speex_bits_write(&bits, reinterpret_cast<char*>(payload.data()), 200));
      speex_encoder_destroy(st);
      speex_bits_destroy(&bits);
    } else {
      // Encoded G.711 and GSM frames fill whole bytes, so a payload of two is simply one after the
      // other.
      for (int k = 0; k < 2; ++k) {
        Frame f;
        std::copy(speech.begin() + k * 160, speech.begin() + (k + 1) * 160, f.begin());
        uint8_t buf[200];
        const size_t n = enc->encode(f, buf, sizeof buf);
        payload.insert(payload.end(), buf, buf + n);
      }
    }
    std::vector<int16_t> out;
    ASSERT_TRUE(dec->decode(payload.data(), payload.size(), out)) << format;
    EXPECT_EQ(out.size(), 320u) << format;
  }
}

TEST(Codec, MalformedPayloadsAreRefused) {
  const uint8_t junk[10] = {};
  std::vector<int16_t> out;
  // A GSM frame takes 33 bytes, so ten bytes cannot hold even one. The next case is an empty
  // payload, and neither refusal may leave samples in the output.
  EXPECT_FALSE(find_codec(IAXC_FORMAT_GSM)->make_decoder({})->decode(junk, 10, out));
  EXPECT_FALSE(find_codec(IAXC_FORMAT_ULAW)->make_decoder({})->decode(junk, 0, out));
  EXPECT_TRUE(out.empty());
}

TEST(Codec, ConcealmentFadesToSilence) {
  for (int format : {IAXC_FORMAT_ULAW, IAXC_FORMAT_GSM, IAXC_FORMAT_SPEEX, IAXC_FORMAT_G722,
                     IAXC_FORMAT_SPEEX16, IAXC_FORMAT_OPUS}) {
    const CodecInfo* c = find_codec(format);
    auto enc = c->make_encoder(SpeexSettings{});
    auto dec = c->make_decoder(SpeexSettings{});
    const size_t frame = frame_samples(c->rate);
    const auto speech = test::vowel(10 * frame, 8000, c->rate);
    std::vector<int16_t> out;
    for (size_t i = 0; i < speech.size(); i += frame) {
      uint8_t buf[1500];
      // The encoder fills buf while the arguments are evaluated, so the packet is complete when
      // decode starts. Ten decoded frames give the decoder a voice to continue from when
      // concealment begins.
      dec->decode(buf, enc->encode(speech.data() + i, buf, sizeof buf), out);
    }
    AnyFrame first{}, later{};
    dec->conceal(first.data());
    // Each pass overwrites the same frame, so what remains is the 31st concealed frame in a row,
    // about 600 ms into the loss.
    for (int k = 0; k < 30; ++k) dec->conceal(later.data());
    double e_first = 0, e_later = 0;
    for (size_t i = 0; i < frame; ++i) {
      // The product is taken in double because the sum of squares over a frame can exceed a 32-bit
      // integer: 320 samples at 8000 already give about 20 billion.
      e_first += double(first[i]) * first[i];
      e_later += double(later[i]) * later[i];
    }
    EXPECT_GT(e_first, 0) << format << ": the first lost frame is bridged";
    // A hundredth of the energy means at least 20 dB quieter than the first concealed frame.
    EXPECT_LT(e_later, e_first / 100) << format << ": a long loss goes quiet";
  }
}

// Opus rebuilds a lost packet from the next one's redundancy, far closer to
// what was sent than its concealment guesses, once it expects loss.
TEST(Codec, OpusRecoversALostPacketFromTheNext) {
  const CodecInfo* c = find_codec(IAXC_FORMAT_OPUS);
  auto enc = c->make_encoder(SpeexSettings{});
  // The expected loss has to be set before the packets are encoded, because the redundancy for a
  // frame travels inside the packet after it and cannot be added later.
  enc->set_expected_loss(20);
  const size_t frame = frame_samples(c->rate);
  const auto speech = test::vowel(50 * frame, 8000, c->rate);
  std::vector<std::vector<uint8_t>> packets;
  for (size_t i = 0; i < speech.size(); i += frame) {
    uint8_t buf[1500];
    const size_t n = enc->encode(speech.data() + i, buf, sizeof buf);
    ASSERT_GT(n, 0u);
    packets.emplace_back(buf, buf + n);
  }
  // With 50 packets, number 30 leaves the decoder time to settle and guarantees that packet 31
  // exists for recovery.
  constexpr size_t kLost = 30;
  // Two decoders see the same stream with packet kLost missing: one
  // conceals, the other recovers from packet kLost + 1.
  auto run = [&](bool fec) {
    auto dec = c->make_decoder(SpeexSettings{});
    std::vector<int16_t> out;
    for (size_t k = 0; k < packets.size(); ++k) {
      if (k == kLost) {
        AnyFrame f{};
        // Recovery only reads the redundancy in packet 31; the same packet is decoded normally on
        // the next pass. If recovery fails, the frame is concealed, so the output keeps its length
        // and later samples stay aligned.
        if (!fec || !dec->recover(packets[k + 1].data(), packets[k + 1].size(), f.data()))
          dec->conceal(f.data());
        out.insert(out.end(), f.begin(), f.begin() + frame);
      } else {
        dec->decode(packets[k].data(), packets[k].size(), out);
      }
    }
    return out;
  };
  // The reference is a decode without loss, not the original speech, so the codec's ordinary
  // distortion does not mask the difference between the two repairs.
  const auto clean = test::codec_round_trip(IAXC_FORMAT_OPUS, speech);
  const auto recovered = run(true), concealed = run(false);
  ASSERT_EQ(recovered.size(), clean.size());
  // Only the lost frame is measured: at 320 samples a frame it starts at sample 9600.
  const size_t from = kLost * frame, count = frame;
  const double fec_snr = test::snr_db(clean, recovered, 0, from, count);
  const double plc_snr = test::snr_db(clean, concealed, 0, from, count);
  // A margin of 3 dB means the error left by recovery has at most about half the power of the
  // error left by concealment.
  EXPECT_GT(fec_snr, plc_snr + 3) << "fec " << fec_snr << " dB, plc " << plc_snr << " dB";
}

}  // namespace
}  // namespace kalvane::media
