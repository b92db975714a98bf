/*
 * Keeps a bounded list of calls in the order they were added and converts it to and from text.
 * Serialize writes one tab-separated line per call below a header; Parse reads them back through
 * ParseLine and History::Add, so the limits hold for loaded calls too. Recording paths travel in a
 * second text, keyed by start time and number, and ApplyRecordings can attach them only once the
 * calls are in the history.
 */
#include "history/History.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <unordered_set>
#include <vector>

namespace history {

namespace {

const char kHeader[] = "# Kalvane call history 1";
const char kRecordingsHeader[] = "# Kalvane call recordings 1";
// Lines of eight fields are still read; they lack result and reason, which then stay empty.
constexpr size_t kOldFields = 8;
constexpr size_t kFields = 10;

// An outgoing call is never unanswered in this sense, even if nobody picked up.
bool IsUnanswered(const Call& c) { return c.kind == Kind::kMissed || c.kind == Kind::kRejected; }

bool NeedsEscape(unsigned char c) { return c < 0x20 || c == 0x7f || c == '%'; }

// Keeps tabs and line ends out of the text, as they separate fields and calls. "5%" followed by a
// tab becomes "5%25%09"; bytes from 0x80 up, as in UTF-8, pass unchanged.
std::string Escape(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (NeedsEscape(c)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return false;  // always written escaped
    if (c != '%') {
      *out += static_cast<char>(c);
      continue;
    }
    // Both digits must exist: "a%4" has size 3 and its % at index 1, and 1 + 2 >= 3 refuses it.
    if (i + 2 >= text.size()) return false;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    *out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// Takes digits only, so the signs and blanks that strtoll would accept are refused. Nineteen
// digits can still exceed the type's range, which errno then shows.
bool ParseInteger(const std::string& text, int64_t min, int64_t max, int64_t* value) {
  if (text.empty() || text.size() > 19) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (errno != 0 || v < min || v > max) return false;
  *value = v;
  return true;
}

// Compares with KindName, so reading and writing share one set of words; a new kind must join this
// list or its lines are refused.
bool ParseKind(const std::string& text, Kind* kind) {
  for (Kind k : {Kind::kIn, Kind::kOut, Kind::kMissed, Kind::kRejected}) {
    if (text == KindName(k)) {
      *kind = k;
      return true;
    }
  }
  return false;
}

// Empty fields are kept: two tabs in a row yield an empty string between them, and an empty line
// yields one empty field.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (;;) {
    const size_t tab = line.find('\t', from);
    fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) return fields;
    from = tab + 1;
  }
}

// Empty when the line holds a call, else what is wrong with it.
std::string ParseLine(const std::string& line, Call* call) {
  const std::vector<std::string> f = SplitTabs(line);
  if (f.size() != kFields && f.size() != kOldFields) return "wrong number of fields";
  int64_t start = 0, duration = 0, unseen = 0;
  if (!ParseInteger(f[0], 0, INT64_MAX / 2, &start)) return "bad start time";
  if (!ParseKind(f[1], &call->kind)) return "bad kind";
  if (!ParseInteger(f[2], 0, 100 * 24 * 3600, &duration)) return "bad duration";
  if (!ParseInteger(f[3], 0, 1, &unseen)) return "bad unseen mark";
  if (!Unescape(f[4], &call->name) || !Unescape(f[5], &call->number) ||
      !Unescape(f[6], &call->account) || !Unescape(f[7], &call->codec))
    return "bad text field";
  if (f.size() == kFields && (!Unescape(f[8], &call->result) || !Unescape(f[9], &call->reason)))
    return "bad text field";
  call->start = start;
  call->duration = static_cast<int>(duration);
  call->unseen = unseen == 1;
  return std::string();
}

}  // namespace

bool Call::operator==(const Call& o) const {
  return start == o.start && kind == o.kind && duration == o.duration && unseen == o.unseen &&
         name == o.name && number == o.number && account == o.account && codec == o.codec &&
         result == o.result && reason == o.reason && recording == o.recording;
}

// These words are part of the file format: changing one makes lines already written fail as "bad
// kind".
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kIn:
      return "in";
    case Kind::kOut:
      return "out";
    case Kind::kMissed:
      return "missed";
    case Kind::kRejected:
      return "rejected";
  }
  return "in";
}

// An unanswered call is a stranger's when the list holds no answered or outgoing call with its
// number; one without a number always is. When a new one takes the strangers past their limit, the
// oldest of them goes, so they displace one another rather than the other calls. With a limit of
// 2, strangers A and B and a new C leave B and C.
void History::Add(Call call) {
  calls_.push_back(std::move(call));
  if (IsUnanswered(calls_.back())) {
    std::unordered_set<std::string> talkedTo;
    for (const Call& c : calls_)
      if (!IsUnanswered(c) && !c.number.empty()) talkedTo.insert(c.number);
    auto stranger = [&talkedTo](const Call& c) {
      return IsUnanswered(c) && !talkedTo.count(c.number);
    };
    if (stranger(calls_.back()) &&
        static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(), stranger)) >
            kMaxStrangersUnanswered)
      calls_.erase(std::find_if(calls_.begin(), calls_.end(), stranger));
  }
  while (calls_.size() > kMaxCalls) calls_.pop_front();
}

// Positions shift when Add drops an older call, so an index taken before an Add may name another
// call.
bool History::Remove(size_t index) {
  if (index >= calls_.size()) return false;
  calls_.erase(calls_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

int History::UnseenMissed() const {
  int n = 0;
  for (const Call& c : calls_)
    if (c.unseen) ++n;
  return n;
}

bool History::MarkSeen() {
  bool changed = false;
  for (Call& c : calls_) {
    changed = changed || c.unseen;
    c.unseen = false;
  }
  return changed;
}

// Takes the first matching call without a recording, so a second path for the same start and
// number goes to the next match.
bool History::LinkRecording(int64_t start, const std::string& number, const std::string& path) {
  for (Call& c : calls_)
    if (c.start == start && c.number == number && c.recording.empty()) {
      c.recording = path;
      return true;
    }
  return false;
}

// Number "12" with account "office" gives "office/12"; an incoming call without an account gives
// "12" alone. A number with a slash gives nothing, since the slash separates account and number in
// the result.
std::string CallBackEntry(const Call& call) {
  if (call.number.empty() || call.number == "unknown") return std::string();
  for (unsigned char c : call.number)
    if (c < 0x20 || c == 0x7f || c == '/') return std::string();
  // Through the account the call used; an outgoing call made without one
  // goes to the host it went to.
  const std::string& via =
      call.account.empty() && call.kind == Kind::kOut ? call.name : call.account;
  // A separator inside the account or host would make the entry ambiguous, so the number stands
  // alone, as for a host written "host:1".
  for (unsigned char c : via)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '@' || c == ':') return call.number;
  return via.empty() ? call.number : via + "/" + call.number;
}

std::string Serialize(const History& history) {
  std::string out = std::string(kHeader) + "\n";
  for (const Call& c : history.calls()) {
    out += std::to_string(c.start) + '\t' + KindName(c.kind) + '\t' + std::to_string(c.duration) +
           '\t' + (c.unseen ? "1" : "0") + '\t' + Escape(c.name) + '\t' + Escape(c.number) + '\t' +
           Escape(c.account) + '\t' + Escape(c.codec) + '\t' + Escape(c.result) + '\t' +
           Escape(c.reason) + '\n';
  }
  return out;
}

std::string SerializeRecordings(const History& history) {
  std::string out = std::string(kRecordingsHeader) + "\n";
  for (const Call& c : history.calls())
    if (!c.recording.empty())
      out += std::to_string(c.start) + '\t' + Escape(c.number) + '\t' + Escape(c.recording) + '\n';
  return out;
}

void ApplyRecordings(const std::string& text, History* history) {
  const size_t first = text.find('\n');
  if (first == std::string::npos || text.compare(0, first, kRecordingsHeader) != 0) return;
  for (size_t from = first + 1; from < text.size();) {
    const size_t end = text.find('\n', from);
    if (end == std::string::npos) return;  // cut short
    const std::vector<std::string> f = SplitTabs(text.substr(from, end - from));
    // Moved on before the checks, so a refused line is skipped and not read again.
    from = end + 1;
    int64_t start = 0;
    std::string number, path;
    if (f.size() != 3 || !ParseInteger(f[0], 0, INT64_MAX / 2, &start) ||
        !Unescape(f[1], &number) || !Unescape(f[2], &path) || path.empty())
      continue;
    history->LinkRecording(start, number, path);
  }
}

ParseResult Parse(const std::string& text) {
  ParseResult result;
  auto note = [&result](size_t line, const std::string& problem) {
    if (!result.damaged) result.problem = "line " + std::to_string(line) + ": " + problem;
    result.damaged = true;
  };
  size_t from = 0;
  size_t lineNo = 0;
  while (from < text.size()) {
    ++lineNo;
    const size_t end = text.find('\n', from);
    // An unfinished line is dropped even if it looks complete, since its last field may have lost
    // its end.
    if (end == std::string::npos) {
      note(lineNo, "cut short (no line end)");
      break;
    }
    const std::string line = text.substr(from, end - from);
    from = end + 1;
    if (lineNo == 1) {
      if (line != kHeader) {
        note(1, "not a call history file");
        return result;  // nothing else in it can be trusted
      }
      continue;
    }
    Call call;
    const std::string problem = ParseLine(line, &call);
    if (problem.empty())
      result.history.Add(std::move(call));
    else
      note(lineNo, problem);
  }
  if (lineNo == 0) note(1, "empty file");
  return result;
}

}  // namespace history
