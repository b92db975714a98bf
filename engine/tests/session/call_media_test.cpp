/*
 * Checks how an established call sends voice, comfort noise and mini frames, and how it rebuilds
 * timestamps on received ones. Tests drive a clock by hand through the now member and read the
 * results from the recorder. Most send through send_frames, which reduces each voice datagram to
 * its kind, timestamp and format.
 */
#include <gtest/gtest.h>

#include "call_fixture.h"

namespace kalvane::session {
namespace {

using proto::FullFrame;
namespace ft = proto::frame_type;
namespace sub = proto::iax_subclass;

class Voice : public testing::CallTest {
 protected:
  struct Sent {
    bool full;
    uint32_t ts;  // full: 32 bits; mini: the 16 bits on the wire
    uint64_t format;
  };
  // Sends one frame per step and collects the voice datagrams that result, ignoring other full
  // frames. The clock ends one step past the last frame, so a second batch carries on without a
  // gap. The payload is 33 zero octets whatever the format, as only timing and frame kind matter
  // here.
  std::vector<Sent> send_frames(int count, int format, Millis step = 20) {
    std::vector<Sent> out;
    const uint8_t payload[33] = {};
    for (int i = 0; i < count; ++i) {
      call->send_voice(format, payload, sizeof payload, false, now);
      for (const Datagram& d : rec.sent) {
        if (proto::classify(d) == proto::DatagramKind::kMini) {
          out.push_back({false, proto::decode_mini(d)->timestamp, 0});
        } else {
          FullFrame f = wire::full(d);
          if (f.type == ft::kVoice) out.push_back({true, f.timestamp, f.subclass});
        }
      }
      // Emptied on each round, or earlier datagrams would be counted again.
      rec.sent.clear();
      now += step;
    }
    return out;
  }
};

TEST_F(Voice, FullFrameFirstThenMiniFramesOnA20msGrid) {
  establish();
  now += 7;  // not on the grid
  auto frames = send_frames(5, IAXC_FORMAT_GSM);
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_TRUE(frames[0].full);
  EXPECT_EQ(frames[0].format, static_cast<uint64_t>(IAXC_FORMAT_GSM));
  EXPECT_EQ(frames[0].ts % 20, 0u);
  for (size_t i = 1; i < frames.size(); ++i) {
    EXPECT_FALSE(frames[i].full) << i;
    // Mini frames carry only the low 16 bits, so the expected time is cut to the same width.
    EXPECT_EQ(frames[i].ts, (frames[0].ts + 20 * i) & 0xFFFF) << i;
  }
}

// A mini frame has no format field and only half the timestamp, so a new format or a change in the
// upper 16 bits needs a full frame.
TEST_F(Voice, FormatChangeAndTimestampWrapSendAFullFrame) {
  establish();
  auto frames = send_frames(3, IAXC_FORMAT_GSM);
  auto changed = send_frames(2, IAXC_FORMAT_ULAW);
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_TRUE(changed[0].full);
  EXPECT_EQ(changed[0].format, static_cast<uint64_t>(IAXC_FORMAT_ULAW));
  EXPECT_FALSE(changed[1].full);

  // Run the clock up to just before the low 16 bits wrap.
  now += 65536 - 200 - static_cast<Millis>(changed[1].ts);
  auto around = send_frames(20, IAXC_FORMAT_ULAW);
  int fulls = 0;
  for (const Sent& s : around) fulls += s.full;
  EXPECT_EQ(fulls, 2) << "one to resync after the jump in time, one at the wrap";
}

// ACCEPT alone does not open the voice path. The final check shows that a quelch is only a pause
// and that the same call can send again.
TEST_F(Voice, NothingIsSentBeforeAnswerOrWhileTheFarEndQuelchesUs) {
  place();
  sent();
  accept();
  EXPECT_TRUE(send_frames(2, IAXC_FORMAT_GSM).empty()) << "before the answer";
  control(proto::control_subclass::kAnswer);
  deliver(far.iax(sub::kQuelch));
  EXPECT_TRUE(send_frames(2, IAXC_FORMAT_GSM).empty()) << "quelched";
  deliver(far.iax(sub::kUnquelch));
  EXPECT_EQ(send_frames(2, IAXC_FORMAT_GSM).size(), 2u);
}

TEST_F(Voice, ComfortNoiseGoesAsCngAndVoiceAfterItStartsWithAFullFrame) {
  establish();
  send_frames(2, IAXC_FORMAT_GSM);
  const uint8_t level[1] = {40};
  call->send_voice(IAXC_FORMAT_GSM, level, 1, true, now);
  ASSERT_EQ(rec.sent.size(), 1u);
  const FullFrame cng = wire::full(rec.sent[0]);
  rec.sent.clear();
  EXPECT_EQ(cng.type, ft::kCng);
  // The noise level from the one-octet payload travels as the subclass.
  EXPECT_EQ(cng.subclass, 40u);
  auto after = send_frames(1, IAXC_FORMAT_GSM);  // at once: the clock has not moved
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(after[0].full);
  // Both were sent at the same clock time, yet the timestamp must still move forward.
  EXPECT_GT(after[0].ts, cng.timestamp);
}

TEST_F(Voice, ReceivedMiniFramesNeedAFormatAndGetFullTimestamps) {
  place();
  sent();
  proto::MiniFrame m;
  m.source_call = far.call();
  m.timestamp = 100;
  m.payload.assign(33, 0);
  call->on_mini(m, now);
  EXPECT_TRUE(rec.voices.empty()) << "no format agreed yet: dropped";
  EXPECT_TRUE(rec.sent.empty()) << "and no VNAK storm";

  accept(IAXC_FORMAT_GSM);
  control(proto::control_subclass::kAnswer);
  // Mini frames before any full voice frame play in the agreed format.
  call->on_mini(m, now);
  ASSERT_EQ(rec.voices.size(), 1u);
  EXPECT_EQ(rec.voices[0].format, IAXC_FORMAT_GSM);
  EXPECT_EQ(rec.voices[0].ts, 100u);

  // The full frame sets both the format for the mini frames after it and the 32-bit time they are
  // expanded from. It lies 32 ms before the low 16 bits wrap at 0x30000.
  FullFrame voice = far.make(ft::kVoice, IAXC_FORMAT_ULAW, {}, 0x2FFE0);
  voice.payload.assign(160, 0xFF);
  deliver(voice);
  ASSERT_EQ(rec.voices.size(), 2u);
  EXPECT_EQ(rec.voices[1].format, IAXC_FORMAT_ULAW);
  EXPECT_EQ(rec.voices[1].ts, 0x2FFE0u);

  struct Case {
    uint16_t ts16;
    uint32_t expected;
  };
  // The order matters, as each case builds on the timestamps before it. After 0x2FFF4, the low
  // bits 0x0008 mean 0x30008. The late 0xFFF0 goes back to 0x2FFF0, and 0x001C must then still
  // land on 0x3001C.
  const Case cases[] = {{0xFFF4, 0x2FFF4},
                        {0x0008, 0x30008},
                        {0xFFF0, 0x2FFF0} /* late, from before the wrap */,
                        {0x001C, 0x3001C}};
  for (const Case& c : cases) {
    m.timestamp = c.ts16;
    call->on_mini(m, now);
    // A dropped frame would leave the previous entry at the back, whose timestamp differs, so this
    // also proves that the late frame is delivered.
    EXPECT_EQ(rec.voices.back().ts, c.expected) << std::hex << c.ts16;
    EXPECT_EQ(rec.voices.back().format, IAXC_FORMAT_ULAW);
  }
}

}  // namespace
}  // namespace kalvane::session
