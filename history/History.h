// The call history as plain data: the calls, oldest first, bounded to the
// last kMaxCalls, and the text form kept in the history file.
//
// File format (UTF-8 text, one call a line, fields separated by a tab):
//   line 1:  "# Kalvane call history 1"
//   then:    start<TAB>kind<TAB>duration<TAB>unseen<TAB>name<TAB>number<TAB>account<TAB>codec
//            [<TAB>result<TAB>reason]   (lines of older versions end after codec)
// start     seconds since 1970-01-01 UTC when the call began (decimal)
// kind      "in", "out", "missed" or "rejected"
// duration  whole seconds from answer to end (0 for calls never answered)
// unseen    1 for a missed call not yet seen in the Call History dialog, else 0
// name      outgoing: the host dialled when no account was used
// account   the account the call went through; "" for none
// result    "answered", "no answer", "busy", "rejected", "failed" or ""
// reason    why a call was refused or failed, in words for the user
// texts     '%', tab, CR, LF and other control characters written as %XX
// Every line ends with LF, so a file cut short is recognised.
//
// Recordings are linked in a file of their own beside it (the history file
// keeps the form older versions read):
//   line 1:  "# Kalvane call recordings 1"
//   then:    start<TAB>number<TAB>path   (texts escaped as above)
// A line names the recording of the call with that start and number.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace history {

enum class Kind { kIn, kOut, kMissed, kRejected };

struct Call {
  int64_t start = 0;  // seconds since the epoch, UTC
  Kind kind = Kind::kIn;
  int duration = 0;  // seconds
  bool unseen = false;
  std::string name;
  std::string number;
  std::string account;
  std::string codec;
  std::string result;
  std::string reason;
  std::string recording;  // the path of the call's recording; "" for none

  bool operator==(const Call& o) const;
};

constexpr size_t kMaxCalls = 1000;
// Missed and refused calls from numbers the user has never answered or
// dialled are kept to their own smaller share: a flood of strangers'
// (or forged) calls cannot push the user's own calls out.
constexpr size_t kMaxStrangersUnanswered = 100;

const char* KindName(Kind kind);

class History {
 public:
  // Appends a call and drops the oldest beyond kMaxCalls; an unanswered
  // call from a stranger beyond kMaxStrangersUnanswered drops the oldest such.
  void Add(Call call);
  // Removes the call at `index` (oldest first); false when there is none.
  bool Remove(size_t index);
  const std::deque<Call>& calls() const { return calls_; }
  // Missed calls not yet seen.
  int UnseenMissed() const;
  // Marks every call seen; true when that changed anything.
  bool MarkSeen();
  // Links `path` to the first call of that start and number that has no
  // recording yet; false when there is none.
  bool LinkRecording(int64_t start, const std::string& number, const std::string& path);

 private:
  std::deque<Call> calls_;
};

// The dial entry that calls the party of `call` back: "number" or
// "account/number"; "" when the number cannot be dialled (empty, or holding
// characters that would change the meaning of the entry).
std::string CallBackEntry(const Call& call);

std::string Serialize(const History& history);

struct ParseResult {
  History history;  // every line that could be read
  bool damaged = false;
  std::string problem;  // the first problem, e.g. "line 3: bad kind"
};
ParseResult Parse(const std::string& text);

// The recordings file's text for the calls that have a recording.
std::string SerializeRecordings(const History& history);
// Links the recordings the text names to their calls; lines that are
// damaged or name no call are passed over.
void ApplyRecordings(const std::string& text, History* history);

}  // namespace history
