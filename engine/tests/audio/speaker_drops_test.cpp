// Which frames the speaker stream is given, against models of how servers
// account for the room they grant.
#include "audio/speaker_drops.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kalvane::audio {
namespace {

constexpr size_t kFrame = 320;  // 20 ms at 8 kHz
// Two frames' target, as the driver grants it (pipewire-pulse and
// PulseAudio both give 2.5 frames for the 3 asked).
constexpr size_t kTlength = 800;

struct Server {
  std::string name;
  // The room granted before frame `n`, given what was written so far.
  std::function<size_t(int n, int written)> room;
  int frames;
  int most_left_out;  // frames that may be left out over `frames`
  int least_left_out;
};

// A speaker that plays a frame per frame and tells of it at once.
size_t prompt(int, int) { return kTlength; }
// One that has played each frame but tells of the room a frame late, every
// other frame: the accounting lags what was played.
size_t lagging(int n, int) { return n % 2 ? kTlength - kFrame : kTlength; }
// One whose clock is slower: two frames stay queued, whatever is written.
size_t behind(int, int) { return kTlength - 2 * kFrame; }
// One that waits for data and keeps the room just under a frame and a half,
// saying two frames are queued when less than that is.
size_t holding(int, int) { return kFrame + kFrame / 2 - 2; }

TEST(SpeakerDrops, LeavesOutFramesOnlyForABacklogThatLasts) {
  const int w = SpeakerDrops::kWindowFrames;
  const Server servers[] = {
      {"prompt", prompt, 10 * w, 0, 0},
      {"accounting a frame late", lagging, 10 * w, 0, 0},
      {"speaker slower: one frame left out a window", behind, 10 * w, 10, 10},
      {"room held under any threshold: at most one frame a window", holding, 10 * w, 10, 0},
  };
  for (const Server& s : servers) {
    SpeakerDrops drops;
    int written = 0;
    for (int n = 0; n < s.frames; ++n)
      if (drops.take(s.room(n, written), kTlength, kFrame, 2)) ++written;
    const int left_out = s.frames - written;
    EXPECT_LE(left_out, s.most_left_out) << s.name;
    EXPECT_GE(left_out, s.least_left_out) << s.name;
  }
}

TEST(SpeakerDrops, OneLookBelowTheTargetInAWindowKeepsEveryFrame) {
  // A backlog that drained once in the window is no backlog: the speaker
  // caught up then, and what was seen queued since came from the accounting.
  SpeakerDrops drops;
  int written = 0;
  for (int n = 0; n < 4 * SpeakerDrops::kWindowFrames; ++n) {
    const size_t room = n % SpeakerDrops::kWindowFrames == 7 ? kTlength : behind(n, written);
    if (drops.take(room, kTlength, kFrame, 2)) ++written;
  }
  EXPECT_EQ(written, 4 * SpeakerDrops::kWindowFrames);
}

TEST(SpeakerDrops, AStretchedTargetAndWidebandFramesScaleTheLimit) {
  struct Case {
    size_t frame, tlength, queued;
    uint32_t target;
    bool left_out;
  };
  const Case cases[] = {
      {320, 800, 2 * 320, 2, true},    // two frames queued on a target of two
      {320, 800, 320, 2, true},        // one, and the frame due would pass it
      {320, 1120, 320, 3, false},      // the same under a stretched target
      {320, 1120, 2 * 320, 3, true},   // which fills too
      {640, 1600, 640 / 2, 2, false},  // 16 kHz: half a frame queued
      {640, 1600, 2 * 640, 2, true},   // two 16 kHz frames
      {320, 800, 0, 2, false},         // all played
  };

  for (const Case& c : cases) {
    SpeakerDrops drops;
    bool taken = true;
    for (int n = 0; n < SpeakerDrops::kWindowFrames; ++n)
      taken = drops.take(c.tlength - c.queued, c.tlength, c.frame, c.target);
    EXPECT_EQ(!taken, c.left_out) << c.frame << " bytes, " << c.queued << " queued, target "
                                  << c.target;
  }
}

TEST(SpeakerDrops, ANewStreamStartsAFreshWindow) {
  SpeakerDrops drops;
  for (int n = 0; n < SpeakerDrops::kWindowFrames - 1; ++n)
    ASSERT_TRUE(drops.take(behind(n, 0), kTlength, kFrame, 2));
  drops.reset();  // the stream was replaced: its backlog went with it
  for (int n = 0; n < SpeakerDrops::kWindowFrames - 1; ++n)
    EXPECT_TRUE(drops.take(behind(n, 0), kTlength, kFrame, 2));
  EXPECT_FALSE(drops.take(behind(0, 0), kTlength, kFrame, 2));
}

}  // namespace
}  // namespace kalvane::audio
