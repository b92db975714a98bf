/*
 * Turns the engine's end text for an unanswered call into an outcome, a tone, the server's own
 * words and a sentence of advice. DescribeEnd cuts out the server's words, lets CauseOf sort the
 * whole text by the phrases in it, derives outcome and tone from cause and prefix, and takes the
 * sentence from Advice. EndText later joins advice and words for display, while OutcomeName and
 * ParseOutcome convert outcomes to fixed words and back. No state is kept between calls.
 */
#include "calls/CallEnd.h"

#include <wx/intl.h>
#include <wx/string.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "calls/CallText.h"
#include "iaxc.h"

namespace calls {

namespace {

// Finer than Outcome: several causes share one outcome and differ in the advice they lead to.
// kNone means that no known phrase was found.
enum class Cause {
  kNone,
  kCodec,
  kEncryption,
  kAuthentication,
  kBusy,
  kCongestion,
  kNoSuchNumber,
  kTimeout,
  kHost,
  kNoAddress,
  kNoAnswer
};

// Works byte by byte. The lambda takes unsigned char because std::tolower is undefined for the
// negative values that bytes of UTF-8 text can have as plain char.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Matches substrings, not whole words, so "auth" also finds "unauthorized". The words must be
// lower case, as CauseOf lowers the text first.
bool HasAny(const std::string& text, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](const char* w) { return text.find(w) != std::string::npos; });
}

// The first matching group wins, so the order of the tests matters: "Bearer capability not
// authorized" also contains "auth" but has to count as a codec problem.
Cause CauseOf(const std::string& text) {
  const std::string t = Lower(text);
  if (HasAny(t, {"codec", "negotiat", "bearer capability", "incompatible destination"}))
    return Cause::kCodec;
  if (HasAny(t, {"encrypt"})) return Cause::kEncryption;
  if (HasAny(t, {"auth", "password", "credential", "permission", "not allowed", "forbidden"}))
    return Cause::kAuthentication;
  if (HasAny(t, {"busy"})) return Cause::kBusy;
  if (HasAny(t, {"congestion", "no circuit", "temporar", "overload", "network out of order"}))
    return Cause::kCongestion;
  if (HasAny(t, {"no such", "unallocated", "extension", "does not exist", "invalid number",
                 "no route", "number changed", "unknown number"}))
    return Cause::kNoSuchNumber;
  // Has to precede the kNoAnswer test, whose "no answer" is also part of "lost: no answer".
  if (HasAny(t, {"lost: no answer", "timed out", "timeout", "recovery on timer"}))
    return Cause::kTimeout;
  if (HasAny(t, {"host not found"})) return Cause::kHost;
  if (HasAny(t, {"names no address"})) return Cause::kNoAddress;
  if (HasAny(t, {"no answer", "no user response"})) return Cause::kNoAnswer;
  return Cause::kNone;
}

std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

// The text after `marker` in `text`, "" when it has none.
std::string After(const std::string& text, const std::string& marker) {
  const size_t at = text.find(marker);
  return at == std::string::npos ? std::string() : text.substr(at + marker.size());
}

wxString AllowedCodecNames(int allowed) {
  wxString names;
  // Walks the format bits upwards to IAXC_FORMAT_OPUS inclusive; a bit above it is not listed, nor
  // is one without a name.
  for (unsigned bit = 1; bit <= unsigned{IAXC_FORMAT_OPUS}; bit <<= 1) {
    if (!(static_cast<unsigned>(allowed) & bit)) continue;
    const wxString name = GetCodecName(static_cast<int>(bit));
    if (name.empty()) continue;
    if (!names.empty()) names << ", ";
    names << name;
  }
  return names.empty() ? wxString(_("none")) : names;
}

wxString Advice(Cause cause, const TrackedCall& call, int allowed) {
  const wxString number = wxString::FromUTF8(call.remote);
  switch (cause) {
    case Cause::kCodec:
      // With u-law and a-law both allowed already, advice to allow them would not help, so the
      // user is sent to the administrator.
      if ((allowed & IAXC_FORMAT_ULAW) && (allowed & IAXC_FORMAT_ALAW))
        return wxString::Format(_("The server accepts none of the codecs you allow (%s). Ask "
                                  "its administrator which codecs it takes and allow one in "
                                  "Preferences > Codecs."),
                                AllowedCodecNames(allowed));
      return wxString::Format(_("The server accepts none of the codecs you allow (%s). Allow "
                                "u-law or a-law in Preferences > Codecs."),
                              AllowedCodecNames(allowed));
    case Cause::kEncryption:
      return _(
          "The server and the account disagree about encryption: change the account's "
          "Encryption setting in Options > Accounts, or ask the server's administrator.");
    case Cause::kAuthentication:
      return _(
          "The server did not accept the account's user name or password: check them in "
          "Options > Accounts.");
    case Cause::kBusy:
      return wxString::Format(_("%s is busy: try again later."), number);
    case Cause::kCongestion:
      return _("The server cannot take the call now (congestion): try again in a few minutes.");
    case Cause::kNoSuchNumber:
      return wxString::Format(_("The server has no number %s: check the number you dialled."),
                              number);
    case Cause::kTimeout:
      return _("No answer from the server: check the account's host and your network.");
    case Cause::kHost:
      return _("The server's host name was not found: check the host in Options > Accounts.");
    case Cause::kNoAddress:
      return _(
          "The server's name leads to no address a call can go to: check the host in "
          "Options > Accounts.");
    case Cause::kNoAnswer:
      return _("No answer.");
    case Cause::kNone:
      break;
  }
  return wxString();
}

}  // namespace

CallEnd DescribeEnd(const TrackedCall& call, int allowedFormats) {
  CallEnd end;
  const std::string& text = call.endText;
  // The defaults of CallEnd already describe an answered call: kAnswered, no words, no advice, no
  // tone.
  if (call.answered) return end;  // an answered call ended as calls do
  // The server's words: after "rejected: " or "ended: " (an encryption
  // refusal quotes them in brackets).
  std::string words = After(text, " rejected: ");
  if (words.empty()) words = After(text, " ended: ");
  // "Call rejected: refused (peer requires encryption)" first gives "refused (peer requires
  // encryption)" and here "peer requires encryption". Without a closing bracket rfind yields npos,
  // and substr keeps the rest whole.
  if (const std::string quoted = After(words, "(");
      !quoted.empty() && words.find("requires encryption") != std::string::npos)
    words = quoted.substr(0, quoted.rfind(')'));
  // Judged on the whole text, since one without server words, such as "Host not found", can still
  // name a cause.
  const Cause cause = CauseOf(text);
  // Order decides: hanging up here outranks whatever the text says, and busy and no answer outrank
  // the mere presence of server words. "Call rejected: no such extension" has words and becomes
  // kRejected; "Host not found" has none and becomes kFailed.
  if (text.empty() || call.endedHere) {
    end.outcome = Outcome::kNoAnswer;  // given up before an answer
  } else if (cause == Cause::kBusy || text.rfind("Busy: ", 0) == 0) {
    end.outcome = Outcome::kBusy;
  } else if (cause == Cause::kNoAnswer) {
    end.outcome = Outcome::kNoAnswer;
  } else if (!words.empty() || text.rfind("Congestion: ", 0) == 0) {
    end.outcome = Outcome::kRejected;
  } else {
    end.outcome = Outcome::kFailed;
  }
  end.serverWords = words;
  // Tones are for a caller still waiting on the far end, so incoming calls and calls given up here
  // get none.
  if (call.outgoing && !call.endedHere) {
    if (end.outcome == Outcome::kBusy)
      end.tone = EndTone::kBusy;
    else if (cause == Cause::kCongestion || text.rfind("Congestion: ", 0) == 0)
      end.tone = EndTone::kCongestion;
  }
  // Leaves advice empty but serverWords set, so EndText may still show the quote alone.
  if (end.outcome == Outcome::kNoAnswer) return end;
  wxString advice = Advice(cause, call, allowedFormats);
  // Empty for Cause::kNone, where a general sentence stands in.
  if (advice.empty())
    advice = end.outcome == Outcome::kRejected ? _("The server refused the call.")
                                               : _("The call failed.");
  end.advice = Utf8(advice);
  return end;
}

// wxTRANSLATE marks the word for the message catalogue but returns it untranslated, so the result
// does not depend on the user's language and ParseOutcome can read it back. Translate it when
// showing it.
const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kAnswered:
      return wxTRANSLATE("answered");
    case Outcome::kNoAnswer:
      return wxTRANSLATE("no answer");
    case Outcome::kBusy:
      return wxTRANSLATE("busy");
    case Outcome::kRejected:
      return wxTRANSLATE("rejected");
    case Outcome::kFailed:
      return wxTRANSLATE("failed");
  }
  return wxTRANSLATE("answered");
}

// The match is exact, case included; on false *outcome keeps its value. A new Outcome must be
// added to this list as well as to OutcomeName.
bool ParseOutcome(const std::string& name, Outcome* outcome) {
  for (Outcome o : {Outcome::kAnswered, Outcome::kNoAnswer, Outcome::kBusy, Outcome::kRejected,
                    Outcome::kFailed}) {
    if (name == OutcomeName(o)) {
      *outcome = o;
      return true;
    }
  }
  return false;
}

// The space is added only after advice, so words alone start the text and an answered call gives
// "".
std::string EndText(const CallEnd& end) {
  std::string text = end.advice;
  if (!end.serverWords.empty())
    text += (text.empty() ? "" : " ") + Utf8(wxString::Format(_("(The server said: \"%s\")"),
                                                              wxString::FromUTF8(end.serverWords)));
  return text;
}

}  // namespace calls
