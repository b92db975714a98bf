// Limits guessing of the intercom code. An intercom call opens by itself,
// on the speaker, when it carries the right code: without a limit anyone
// could try codes until the microphone opens. Wrong codes are counted per
// source (the caller ID the call brings: the engine names no address) and
// overall (a guesser who changes its caller ID). After kTriesPerSource
// wrong codes from one source, or kTriesOverall within kOverallWindowMs
// from all, intercom calls from there (or from all) are refused, the right
// code too, for a back-off that doubles with each lock-out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace calls {

class IntercomGuard {
 public:
  static constexpr int kTriesPerSource = 3;
  static constexpr int kTriesOverall = 10;
  static constexpr int64_t kOverallWindowMs = 60 * 1000;
  static constexpr int64_t kFirstBackOffMs = 30 * 1000;
  static constexpr int64_t kLongestBackOffMs = 60 * 60 * 1000;

  enum class Verdict {
    kAnswer,     // the right code, not locked out
    kWrongCode,  // refused and counted
    kLockedOut,  // refused unseen, whatever the code
  };
  struct Result {
    Verdict verdict = Verdict::kWrongCode;
    // Set when this attempt starts a lock-out (the user is told once):
    // its length, and whether it holds for every source.
    int64_t lockOutMs = 0;
    bool everySource = false;
  };

  // `nowMs` from a steady clock.
  Result Check(const std::string& source, bool rightCode, int64_t nowMs);
  // The back-off a source is refused for now, 0 when it is not.
  int64_t LockedForMs(const std::string& source, int64_t nowMs) const;

 private:
  struct Record {
    int wrong = 0;  // since the last lock-out or right code
    int lockouts = 0;
    int64_t lockedUntil = 0;
  };
  static int64_t BackOff(int lockouts);
  Result Wrong(Record& record, int limit, int64_t nowMs);

  std::map<std::string, Record> sources_;
  Record overall_;
  int64_t overallWindowStart_ = 0;
  // Sources kept at most; the quietest are forgotten first.
  static constexpr std::size_t kMaxSources = 1000;
};

// The program's one guard, with its steady clock.
IntercomGuard::Result CheckIntercomCode(const std::string& source, bool rightCode);
// Tests set the clock the program's guard reads (null: the steady clock).
void SetIntercomClockForTests(std::function<int64_t()> clock);
void ResetIntercomGuardForTests();

}  // namespace calls
