// The call-quality estimate as a table of network conditions.
#include <gtest/gtest.h>

#include "desktop/Quality.h"
#include "tests/gui/desktop/CaseName.h"
#include "tests/gui/desktop/Netstats.h"

namespace {

// One network condition: the figures of our side as Stats takes them, then the mark and the loss
// in percent expected for them.
struct QualityCase {
  const char* what;
  int rtt, jitter, received, lost;
  QualityMark mark;
  double lossPct;
};

// GoogleTest finds this by argument type and prints the case's description instead of its raw
// bytes.
void PrintTo(const QualityCase& c, std::ostream* os) { *os << c.what; }

class QualityTable : public ::testing::TestWithParam<QualityCase> {};

TEST_P(QualityTable, MarkAndFigures) {
  const QualityCase& c = GetParam();
  // Stats leaves the remote loss at 0, so the loss comes from our side: 970 received and 30 lost
  // is 30 of 1000, or 3 percent.
  const CallQuality q = EstimateQuality(Stats(0, c.rtt, c.jitter, c.received, c.lost));
  EXPECT_EQ(q.mark, c.mark) << c.what << " rating " << q.rating;
  EXPECT_NEAR(q.lossPct, c.lossPct, 0.05) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, QualityTable,
    ::testing::Values(QualityCase{"loopback", 1, 0, 500, 0, QualityMark::Good, 0},
                      QualityCase{"a continent away", 120, 10, 500, 0, QualityMark::Good, 0},
                      QualityCase{"one percent lost", 40, 5, 990, 10, QualityMark::Good, 1.0},
                      QualityCase{"three percent lost", 40, 5, 970, 30, QualityMark::Fair, 3.0},
                      QualityCase{"satellite delay", 600, 20, 500, 0, QualityMark::Fair, 0},
                      QualityCase{"ten percent lost", 20, 5, 900, 100, QualityMark::Poor, 10.0},
                      QualityCase{"long delay and loss", 800, 60, 950, 50, QualityMark::Poor, 5.0},
                      QualityCase{"no voice yet", 10, 0, 0, 0, QualityMark::Unknown, 0}),
    CaseName());

TEST(QualityRating, FallsWithDelayAndLoss) {
  // Monotonic in both inputs, bounded by the E-model's best and zero.
  double last = 100;
  // Each rating must be strictly below the one before. Starting from 100, above the 93.2 allowed,
  // lets the first pass.
  for (double d : {0.0, 100.0, 177.3, 250.0, 400.0, 800.0}) {
    const double r = RatingFor(d, 0);
    EXPECT_LT(r, last) << d;
    EXPECT_LE(r, 93.2);
    last = r;
  }
  last = 100;
  // Even at 100 percent loss the rating must still fall, yet not drop below 0.
  for (double p : {0.0, 0.5, 2.0, 10.0, 50.0, 100.0}) {
    const double r = RatingFor(20, p);
    EXPECT_LT(r, last) << p;
    EXPECT_GE(r, 0);
    last = r;
  }
}

TEST(QualityRating, WorseDirectionCounts) {
  // Our side lost nothing, so the 10 percent, 100 of 900 + 100, can only come from the remote
  // figures.
  iaxc_ev_netstats n = Stats(0, 20, 2, 1000, 0);
  n.remote.packets = 900;
  n.remote.losscnt = 100;  // the far end lost a tenth of ours
  const CallQuality q = EstimateQuality(n);
  EXPECT_NEAR(q.lossPct, 10.0, 0.05);
  EXPECT_EQ(q.mark, QualityMark::Poor);
}

}  // namespace
