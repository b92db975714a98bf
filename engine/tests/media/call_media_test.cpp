// One call's receive side: decoding, concealment, comfort noise and codec
// changes, driven frame by frame with time passed in.
#include "media/call_media.h"

#include <gtest/gtest.h>

#include "iaxc.h"
#include "media/levels.h"
#include "signals.h"

namespace kalvane::media {
namespace {

// Runs the receive side of a call on a clock that the tests pass in, so nothing sleeps. Step k
// stands for 20 ms: a payload with timestamp 20 * k goes to receive, then playout yields one
// Frame. The level of that Frame and the call's stats show whether audio was played, concealed or
// silent. Within a step the payload must come first, since playout is asked for what has arrived
// by then.
constexpr int64_t kT0 = 50000;

// Joins a CallMedia to an encoder that plays the far end. The encoder lives as long as the
// Receiver, so its state runs on from frame to frame as in a real stream.
struct Receiver {
  explicit Receiver(int format)
      : call(format, SpeexSettings{}), enc(find_codec(format)->make_encoder({})) {}
  // Sends frame `k` of `pcm` (arriving 10 ms after its timestamp) unless lost.
  void send(int k, const std::vector<int16_t>& pcm, int format) {
    Frame f;
    // Frame k is samples 160 * k up to 160 * k + 159, so pcm must hold at least (k + 1) * 160
    // samples.
    std::copy(pcm.begin() + k * 160, pcm.begin() + (k + 1) * 160, f.begin());
    uint8_t buf[512];
    const size_t n = enc->encode(f, buf, sizeof buf);
    // The format passed here only labels the payload; the encoder is still the one chosen in the
    // constructor, so both must agree.
    call.receive(format, static_cast<uint32_t>(20 * k), buf, n, kT0 + 20 * k + 10);
  }
  Frame tick(int k) {
    Frame out;
    // Five milliseconds after frame k arrives: for k = 3 the frame comes at 50070 and playout runs
    // at 50075.
    call.playout(kT0 + 20 * k + 15, out);
    return out;
  }
  // Ten frames of speech, sent and played.
  void talk(int format) {
    const auto speech = test::vowel(1600);
    for (int k = 0; k < 10; ++k) {
      send(k, speech, format);
      tick(k);
    }
  }
  CallMedia call;
  std::unique_ptr<Encoder> enc;
};

TEST(CallMedia, LostFrameIsConcealedAndCounted) {
  Receiver r(IAXC_FORMAT_ULAW);
  const auto speech = test::vowel(8000);
  std::vector<float> levels;
  for (int k = 0; k < 40; ++k) {
    // Skipping one send leaves a gap between timestamps 380 and 420, which makes it a loss rather
    // than a pause.
    if (k != 20) r.send(k, speech, IAXC_FORMAT_ULAW);
    const Frame out = r.tick(k);
    levels.push_back(level_db(out.data(), out.size()));
  }
  EXPECT_GT(levels[20], -40.0f);  // bridged, not a hole
  EXPECT_EQ(r.call.stats().lost, 1);
  EXPECT_EQ(r.call.stats().packets, 39);
}

TEST(CallMedia, ComfortNoiseFillsTheSilenceAtItsLevel) {
  Receiver r(IAXC_FORMAT_GSM);
  r.talk(IAXC_FORMAT_GSM);
  // Timestamp 200 follows directly on the ten frames of talk, whose last one is 180.
  r.call.receive_cng(200, 50, kT0 + 200 + 10);  // -50 dBov, then nothing
  float level = 0;
  for (int k = 10; k < 40; ++k) {
    const Frame out = r.tick(k);
    level = level_db(out.data(), out.size());
  }
  EXPECT_NEAR(level, -50.0f, 1.5f);  // still noise long after, at the level sent
  EXPECT_EQ(r.call.stats().lost, 0);
}

TEST(CallMedia, LongSilenceWithoutComfortNoiseFadesOut) {
  Receiver r(IAXC_FORMAT_SPEEX);
  r.talk(IAXC_FORMAT_SPEEX);
  Frame out;
  // Only the last Frame is kept, 600 ms after the last one sent; the fade must have reached full
  // silence by then.
  for (int k = 10; k < 40; ++k) out = r.tick(k);
  EXPECT_EQ(level_db(out.data(), out.size()), kNoSignalDb);
}

TEST(CallMedia, FollowsTheFarEndsCodecChange) {
  Receiver ulaw(IAXC_FORMAT_ULAW);
  // The Receiver encodes u-law only, so the GSM part of the stream needs an encoder of its own.
  auto gsm = find_codec(IAXC_FORMAT_GSM)->make_encoder({});
  const auto speech = test::vowel(8000);
  float level = kNoSignalDb;
  for (int k = 0; k < 30; ++k) {
    if (k < 10) {
      ulaw.send(k, speech, IAXC_FORMAT_ULAW);
    } else {
      Frame f;
      std::copy(speech.begin() + k * 160, speech.begin() + (k + 1) * 160, f.begin());
      uint8_t buf[64];
      const size_t n = gsm->encode(f, buf, sizeof buf);
      ulaw.call.receive(IAXC_FORMAT_GSM, static_cast<uint32_t>(20 * k), buf, n, kT0 + 20 * k + 10);
    }
    const Frame out = ulaw.tick(k);
    if (k == 29) level = level_db(out.data(), out.size());
  }
  EXPECT_GT(level, -40.0f);
  EXPECT_EQ(ulaw.call.stats().lost, 0);
}

TEST(CallMedia, GarbageFromTheNetworkIsConcealedNotPlayed) {
  Receiver r(IAXC_FORMAT_GSM);
  const auto speech = test::vowel(8000);
  float level_at_junk = kNoSignalDb;
  for (int k = 0; k < 20; ++k) {
    if (k == 10) {
      const uint8_t junk[7] = {1, 2, 3, 4, 5, 6, 7};  // too short for a GSM frame
      // Timestamp and arrival are those send would use for k = 10, so the junk takes exactly that
      // frame's place.
      r.call.receive(IAXC_FORMAT_GSM, 200, junk, sizeof junk, kT0 + 210);
    } else {
      r.send(k, speech, IAXC_FORMAT_GSM);
    }
    const Frame out = r.tick(k);
    if (k == 10) level_at_junk = level_db(out.data(), out.size());
  }
  EXPECT_GT(level_at_junk, -40.0f);  // the frame before, repeated
  const uint8_t payload[10] = {};
  r.call.receive(0x12345, 400, payload, sizeof payload, kT0 + 410);  // no codec: ignored
  // The 19 good frames and the short one count as packets; the payload without a codec does not.
  EXPECT_EQ(r.call.stats().packets, 20);
}

}  // namespace
}  // namespace kalvane::media
