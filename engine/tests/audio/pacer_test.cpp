// Pacing of the clockless drivers, on a clock the test moves by hand.
#include "audio/pacer.h"

#include <gtest/gtest.h>

namespace kalvane::audio {
namespace {

TEST(Pacer, OneFramePerPeriod) {
  Pacer p(1000000);
  EXPECT_EQ(p.due(999999), 0);
  EXPECT_EQ(p.due(1000000), 1);
  EXPECT_EQ(p.due(1000000), 0);
  EXPECT_EQ(p.next_deadline(), 1020000);
  int frames = 1;
  for (int64_t t = 1000000; t <= 2000000; t += 1000) frames += p.due(t);
  EXPECT_EQ(frames, 51);  // one second: 50 periods after the first frame
}

TEST(Pacer, CatchesUpAfterAShortStallButNotALongOne) {
  Pacer p(0);
  EXPECT_EQ(p.due(0), 1);
  EXPECT_EQ(p.due(65000), 3);  // 20, 40, 60 ms were due
  EXPECT_EQ(p.next_deadline(), 80000);
  EXPECT_EQ(p.due(10000000), 5);  // ten seconds asleep: the rest is skipped
  EXPECT_GT(p.next_deadline(), 10000000);
  EXPECT_EQ(p.due(p.next_deadline()), 1);
}

}  // namespace
}  // namespace kalvane::audio
