// How a call sounds, estimated from the engine's network statistics with a
// simplified E-model: the rating R falls with mouth-to-ear delay and with
// packet loss; the mark is read from R.
#pragma once

#include <wx/string.h>

#include "iaxc.h"

enum class QualityMark { Unknown, Good, Fair, Poor };

struct CallQuality {
  int rttMs = 0;
  int jitterMs = 0;
  double lossPct = 0;  // the worse of the two directions
  int late = 0;        // frames that came too late to be played
  double rating = 0;   // the E-model's R, 0..93.2
  QualityMark mark = QualityMark::Unknown;
};

// The rating for a one-way delay and a loss, both directions alike.
double RatingFor(double oneWayDelayMs, double lossPct);
QualityMark MarkFor(double rating);

// The estimate for one NETSTAT report. A report that has seen no voice yet
// (no packets either way) gives Unknown.
CallQuality EstimateQuality(const iaxc_ev_netstats& stats);

// "good", "fair", "poor" or "".
wxString MarkText(QualityMark mark);
// "RTT 12 ms, jitter 3 ms, loss 0.0 %, late 0"
wxString FiguresText(const CallQuality& q);
