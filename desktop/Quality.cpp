#include "desktop/Quality.h"

#include <wx/intl.h>

#include <algorithm>

namespace {

// Loss in percent from a count of lost frames and of frames received; the
// engine's own percentage is rounded down to whole percents.
double LossPct(const iaxc_netstat& n) {
  const double expected = static_cast<double>(n.packets) + n.losscnt;
  if (expected <= 0) return std::clamp(static_cast<double>(n.losspct), 0.0, 100.0);
  return std::clamp(100.0 * n.losscnt / expected, 0.0, 100.0);
}

}  // namespace

double RatingFor(double oneWayDelayMs, double lossPct) {
  const double d = std::max(oneWayDelayMs, 0.0);
  const double ppl = std::clamp(lossPct, 0.0, 100.0);
  // Delay impairment: slight up to the point where talkers start to
  // overlap (177.3 ms), steep after it.
  double id = 0.024 * d;
  if (d > 177.3) id += 0.11 * (d - 177.3);
  // Loss impairment of a codec without concealment worth counting (Ie 0,
  // robustness 10): the conservative case for every codec we carry.
  constexpr double kIe = 0, kBpl = 10;
  const double ie = kIe + (95 - kIe) * ppl / (ppl + kBpl);
  return std::clamp(93.2 - id - ie, 0.0, 93.2);
}

QualityMark MarkFor(double rating) {
  if (rating >= 80) return QualityMark::Good;  // satisfied users and better
  if (rating >= 60) return QualityMark::Fair;  // some users dissatisfied
  return QualityMark::Poor;
}

CallQuality EstimateQuality(const iaxc_ev_netstats& stats) {
  CallQuality q;
  q.rttMs = std::max(stats.rtt, 0);
  q.jitterMs = std::max({stats.local.jitter, stats.remote.jitter, 0});
  q.lossPct = std::max(LossPct(stats.local), LossPct(stats.remote));
  q.late = std::max(stats.local.dropped, 0);
  if (stats.local.packets <= 0 && stats.remote.packets <= 0) return q;
  // Mouth to ear: half the round trip, a jitter buffer of twice the jitter
  // and one 20 ms frame of packing on each side.
  const double delay = q.rttMs / 2.0 + 2.0 * q.jitterMs + 40.0;
  q.rating = RatingFor(delay, q.lossPct);
  q.mark = MarkFor(q.rating);
  return q;
}

wxString MarkText(QualityMark mark) {
  switch (mark) {
    case QualityMark::Good:
      return _("good");
    case QualityMark::Fair:
      return _("fair");
    case QualityMark::Poor:
      return _("poor");
    default:
      return wxString();
  }
}

wxString FiguresText(const CallQuality& q) {
  return wxString::Format(_("RTT %d ms, jitter %d ms, loss %.1f %%, late %d"), q.rttMs, q.jitterMs,
                          q.lossPct, q.late);
}
