// The queues between a sound card and the media thread stay short whatever
// the two clocks do: a stall on either side is followed by at most a few
// frames of delay, never by the whole stall's worth.
#include "audio/card_queues.h"

#include <gtest/gtest.h>

#include <thread>

namespace kalvane::audio {
namespace {

using sound::Frame;

Frame numbered(int n) {
  Frame f{};
  f[0] = static_cast<int16_t>(n);
  return f;
}

TEST(CardQueues, MicrophoneBacklogAfterAMediaStallIsCutToAFewFrames) {
  for (int stalled : {1, 2, 3, 5, 8, 40}) {
    CardQueues q;
    // The media thread stalls while the card delivers `stalled` frames.
    for (int i = 0; i < stalled; ++i) q.captured(numbered(i).data());
    Frame got{};
    std::vector<int> taken;
    while (q.wait_captured(0, got.data())) taken.push_back(got[0]);
    // No more is taken than the queue keeps plus the one handed out, in
    // order; the rest of the stall is dropped.
    ASSERT_FALSE(taken.empty()) << stalled;
    EXPECT_LE(taken.size(), CardQueues::kCaptureKeep + 1) << stalled;
    for (size_t i = 1; i < taken.size(); ++i) EXPECT_EQ(taken[i], taken[i - 1] + 1);
    EXPECT_EQ(q.dropped() + taken.size(), static_cast<uint64_t>(stalled)) << stalled;
    // Every frame's wake-up went with it: an empty queue does not wake.
    EXPECT_FALSE(q.wait_captured(0, got.data()));
    EXPECT_EQ(q.capture_backlog(), 0u);
    // The next frame the card delivers is the next one the media gets.
    q.captured(numbered(1000).data());
    ASSERT_TRUE(q.wait_captured(0, got.data()));
    EXPECT_EQ(got[0], 1000);
  }
}

TEST(CardQueues, SpeakerQueueStaysBoundedWhileTheCardStalls) {
  CardQueues q;
  // The card stops pulling while the media goes on for a second.
  for (int i = 0; i < 50; ++i) {
    q.queue_play(numbered(i + 1).data());
    q.queue_ring(numbered(i + 1).data());
    EXPECT_LE(q.play_backlog(), CardQueues::kPlaybackKeep);
    EXPECT_LE(q.ring_backlog(), CardQueues::kPlaybackKeep);
  }
  EXPECT_EQ(q.dropped(), 2u * (50 - CardQueues::kPlaybackKeep));
  // Back, the card plays what was kept, then silence: no second of old audio.
  Frame f{};
  for (size_t i = 0; i < CardQueues::kPlaybackKeep; ++i) {
    q.play(f.data());
    EXPECT_NE(f[0], 0);
  }
  q.play(f.data());
  EXPECT_EQ(f[0], 0);
  EXPECT_EQ(q.play_backlog(), 0u);
}

TEST(CardQueues, WakeEndsAWaitWithoutAFrameAndResetForgetsIt) {
  CardQueues q;
  std::thread waker([&] { q.wake(); });
  Frame f{};
  // Bounded generously: returns as soon as wake() posts.
  EXPECT_FALSE(q.wait_captured(20000, f.data()));
  waker.join();
  // A stopped run leaves a wake-up and frames behind; a new run starts clean.
  q.captured(numbered(7).data());
  q.queue_play(numbered(8).data());
  q.wake();
  q.reset();
  EXPECT_EQ(q.capture_backlog() + q.play_backlog(), 0u);
  EXPECT_FALSE(q.wait_captured(0, f.data()));
  q.captured(numbered(9).data());
  ASSERT_TRUE(q.wait_captured(0, f.data()));
  EXPECT_EQ(f[0], 9);
}

// A card at full speed against a media thread that keeps being late: frames
// arrive in order, never twice, and each is either taken or counted dropped
// (the wake-ups and the queue stay in step while both sides run).
TEST(CardQueues, ConcurrentCardAndLateMediaKeepOrderAndAccount) {
  CardQueues q;
  std::atomic<bool> done{false};
  std::thread card([&] {
    for (int i = 1; i <= 5000; ++i) q.captured(numbered(i).data());
    done = true;
    q.wake();
  });
  Frame f{};
  int last = 0;
  uint64_t taken = 0;
  while (!done || q.capture_backlog() > 0) {
    if (q.wait_captured(1000, f.data())) {
      EXPECT_GT(f[0], last);
      last = f[0];
      ++taken;
      std::this_thread::yield();
    }
  }
  card.join();
  EXPECT_GT(taken, 0u);
  EXPECT_EQ(taken + q.dropped(), 5000u);
}

}  // namespace
}  // namespace kalvane::audio
