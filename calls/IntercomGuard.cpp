/*
 * Check turns away a source under a lock-out first, then lets a right code through or counts a
 * wrong one against the overall record and the source's own. Wrong does the counting for either
 * record and starts a lock-out at the limit, with BackOff giving its length. CheckIntercomCode
 * feeds one shared guard the time from one shared clock, so its callers all add to the same
 * counts.
 */
#include "calls/IntercomGuard.h"

#include <algorithm>

#include "app/SteadyClock.h"

namespace calls {

int64_t IntercomGuard::BackOff(int lockouts) {
  int64_t ms = kFirstBackOffMs;
  // One lock-out gives 30 s, two give 60 s, and eight give 3840 s, cut to 3600 s below; stopping
  // at the cap also keeps the doubling from overflowing.
  for (int i = 1; i < lockouts && ms < kLongestBackOffMs; ++i) ms *= 2;
  return std::min(ms, kLongestBackOffMs);
}

int64_t IntercomGuard::LockedForMs(const std::string& source, int64_t nowMs) const {
  int64_t left = std::max<int64_t>(0, overall_.lockedUntil - nowMs);
  auto it = sources_.find(source);
  if (it != sources_.end()) left = std::max(left, it->second.lockedUntil - nowMs);
  return left;
}

IntercomGuard::Result IntercomGuard::Wrong(Record& record, int limit, int64_t nowMs) {
  Result result;
  result.verdict = Verdict::kWrongCode;
  if (++record.wrong < limit) return result;
  record.wrong = 0;
  ++record.lockouts;
  const int64_t backOff = BackOff(record.lockouts);
  record.lockedUntil = nowMs + backOff;
  result.lockOutMs = backOff;
  return result;
}

IntercomGuard::Result IntercomGuard::Check(const std::string& source, bool rightCode,
                                           int64_t nowMs) {
  // Returns before any counting, so attempts during a lock-out neither lengthen it nor add to the
  // counts.
  if (LockedForMs(source, nowMs) > 0) return {Verdict::kLockedOut};
  if (nowMs - overallWindowStart_ >= kOverallWindowMs) {
    overallWindowStart_ = nowMs;
    overall_.wrong = 0;
  }
  auto it = sources_.find(source);
  if (rightCode) {
    if (it != sources_.end()) it->second.wrong = 0;  // its lock-outs still count
    return {Verdict::kAnswer};
  }
  if (it == sources_.end()) {
    if (sources_.size() >= kMaxSources) {
      // Forget one that is not locked out; a flood of new sources is what
      // the overall limit is for.
      auto idle = std::find_if(sources_.begin(), sources_.end(),
                               [nowMs](const auto& s) { return s.second.lockedUntil <= nowMs; });
      sources_.erase(idle == sources_.end() ? sources_.begin() : idle);
    }
    it = sources_.emplace(source, Record{}).first;
  }
  // The overall count goes first: when it starts a lock-out, this attempt is not added to the
  // source's own count.
  Result overall = Wrong(overall_, kTriesOverall, nowMs);
  if (overall.lockOutMs > 0) {
    overall.everySource = true;
    return overall;
  }
  return Wrong(it->second, kTriesPerSource, nowMs);
}

namespace {

IntercomGuard& Guard() {
  static IntercomGuard guard;
  return guard;
}

SteadyClock& Clock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace

IntercomGuard::Result CheckIntercomCode(const std::string& source, bool rightCode) {
  return Guard().Check(source, rightCode, Clock().NowMs());
}

void SetIntercomClockForTests(std::function<int64_t()> clock) {
  Clock().SetForTests(std::move(clock));
}

void ResetIntercomGuardForTests() { Guard() = IntercomGuard(); }

}  // namespace calls
