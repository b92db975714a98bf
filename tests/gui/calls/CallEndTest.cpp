// How a call ended, in words a user can act on, from the engine's end texts.
#include <gtest/gtest.h>

#include "calls/CallEnd.h"
#include "iaxc.h"

namespace {

using calls::Outcome;

// Each row pairs an end text and two flags with the expected outcome, a piece of the advice and
// the server's words. The loop puts them on an outgoing call to 600 and runs DescribeEnd and
// EndText on it, so a new end text needs only a new row.
TEST(CallEnd, CommonCausesTellWhatToDoWithTheServersWords) {
  const struct {
    const char* text;
    bool answered;
    bool endedHere;
    Outcome outcome;
    const char* advice;  // part of it; "" for none
    const char* words;
  } cases[] = {
      {"Call to 600 at 127.0.0.1:4569 rejected: Unable to negotiate codec", false, false,
       Outcome::kRejected,
       "The server accepts none of the codecs you allow (GSM). Allow u-law or a-law in "
       "Preferences > Codecs.",
       "Unable to negotiate codec"},
      {"Call to 600 at pbx rejected: No such context/extension", false, false, Outcome::kRejected,
       "The server has no number 600", "No such context/extension"},
      {"Call to 600 at pbx rejected: Unallocated number", false, false, Outcome::kRejected,
       "no number 600", "Unallocated number"},
      {"Busy: 600 at pbx", false, false, Outcome::kBusy, "600 is busy", ""},
      {"Call to 600 at pbx rejected: User busy", false, false, Outcome::kBusy, "600 is busy",
       "User busy"},
      {"Congestion: 600 at pbx cannot take the call", false, false, Outcome::kRejected,
       "(congestion)", ""},
      {"Call to 600 at pbx rejected: Switching equipment congestion", false, false,
       Outcome::kRejected, "(congestion)", "Switching equipment congestion"},
      {"Call to 600 at pbx failed: authentication refused", false, false, Outcome::kFailed,
       "user name or password", ""},
      {"Call to 600 at pbx rejected: No authority found", false, false, Outcome::kRejected,
       "user name or password", "No authority found"},
      {"Call to 600 at pbx rejected: the server requires encryption, which this account does "
       "not use (Encryption required)",
       false, false, Outcome::kRejected, "Encryption setting", "Encryption required"},
      {"Call to 600 at pbx refused: the server does not encrypt it, and this account requires "
       "encryption",
       false, false, Outcome::kFailed, "Encryption setting", ""},
      {"Call with 600 at pbx lost: no answer from pbx", false, false, Outcome::kFailed,
       "No answer from the server", ""},
      {"host not found: nowhere.example", false, false, Outcome::kFailed, "host name was not found",
       ""},
      {"Cannot call zero.test: it names no address a call can go to", false, false,
       Outcome::kFailed, "leads to no address a call can go to", ""},
      {"Call to 600 at pbx rejected: Go away", false, false, Outcome::kRejected,
       "The server refused the call.", "Go away"},
      {"Call with 600 at pbx ended: No answer", false, false, Outcome::kNoAnswer, "", "No answer"},
      {"", false, false, Outcome::kNoAnswer, "", ""},
      {"", false, true, Outcome::kNoAnswer, "", ""},
      {"Call with 600 at pbx ended: Normal clearing", true, false, Outcome::kAnswered, "", ""},
  };
  for (const auto& c : cases) {
    calls::TrackedCall call;
    call.outgoing = true;
    call.remote = "600";
    call.endText = c.text;
    call.answered = c.answered;
    call.endedHere = c.endedHere;
    // GSM is the only codec allowed here, which is why the codec row expects "(GSM)" in its advice
    // together with the hint to allow u-law or a-law.
    const calls::CallEnd end = calls::DescribeEnd(call, IAXC_FORMAT_GSM);
    EXPECT_EQ(end.outcome, c.outcome) << c.text;
    // Advice is matched as a fragment, so "600 is busy" may sit inside a longer sentence. An empty
    // column is stricter: the advice must then be empty, because searching for "" would succeed in
    // any text.
    if (*c.advice)
      EXPECT_NE(end.advice.find(c.advice), std::string::npos) << c.text << ": " << end.advice;
    else
      EXPECT_EQ(end.advice, "") << c.text;
    // The words are compared only when the call was busy, rejected or failed. The row ending in
    // "No answer" therefore documents its words without having them checked.
    if (c.outcome != Outcome::kNoAnswer && c.outcome != Outcome::kAnswered) {
      EXPECT_EQ(end.serverWords, c.words) << c.text;
    }
    // Beyond the separate field, the words must reach the sentence the user reads, in double
    // quotes: "Go away" has to appear in EndText with its quotes. Rows without words have nothing
    // to quote.
    if (*c.words && c.outcome != Outcome::kNoAnswer) {
      EXPECT_NE(calls::EndText(end).find(std::string("\"") + c.words + "\""), std::string::npos)
          << "the server's own words beside the advice: " << calls::EndText(end);
    }
  }
}

// The same refusal is described twice with different sets of allowed codecs. The advice has to
// follow the set, since telling users to allow a codec they already allow would lead nowhere.
TEST(CallEnd, CodecAdviceNamesTheAllowedCodecsAndOnlyWhatIsMissing) {
  calls::TrackedCall call;
  call.outgoing = true;
  call.endText = "Call to 600 at pbx rejected: Unable to negotiate codec";
  // Neither u-law nor a-law is in this set. The flags are or-ed, so the order written here carries
  // no meaning; the expected "(GSM, G.722, Opus)" is the order DescribeEnd lists them in.
  const std::string some =
      calls::DescribeEnd(call, IAXC_FORMAT_GSM | IAXC_FORMAT_OPUS | IAXC_FORMAT_G722).advice;
  EXPECT_NE(some.find("(GSM, G.722, Opus)"), std::string::npos) << some;
  // With both laws already allowed, the hint to allow them must vanish and the advice has to send
  // the user to the administrator instead.
  const std::string laws =
      calls::DescribeEnd(call, IAXC_FORMAT_ULAW | IAXC_FORMAT_ALAW | IAXC_FORMAT_GSM).advice;
  EXPECT_EQ(laws.find("Allow u-law or a-law"), std::string::npos) << laws;
  EXPECT_NE(laws.find("administrator"), std::string::npos) << laws;
}

// A tone belongs to an outgoing call that was never answered, was not ended here, and met a busy
// or congested far end. The last three rows each change one of those flags on a busy text and
// expect silence.
TEST(CallEnd, ABusyOrCongestedFarEndBringsItsTone) {
  using calls::EndTone;
  const struct {
    const char* text;
    bool outgoing;
    bool answered;
    bool endedHere;
    EndTone tone;
  } cases[] = {
      {"Busy: 600 at pbx", true, false, false, EndTone::kBusy},
      {"Call to 600 at pbx rejected: User busy", true, false, false, EndTone::kBusy},
      {"Congestion: 600 at pbx cannot take the call", true, false, false, EndTone::kCongestion},
      {"Call to 600 at pbx rejected: Switching equipment congestion", true, false, false,
       EndTone::kCongestion},
      {"Call to 600 at pbx rejected: Go away", true, false, false, EndTone::kNone},
      {"host not found: nowhere.example", true, false, false, EndTone::kNone},
      {"Busy: 600 at pbx", true, false, true, EndTone::kNone},    // given up here
      {"Busy: 600 at pbx", false, false, false, EndTone::kNone},  // a caller's call
      {"Call with 600 at pbx ended: User busy", true, true, false, EndTone::kNone},
  };
  for (const auto& c : cases) {
    calls::TrackedCall call;
    call.outgoing = c.outgoing;
    call.remote = "600";
    call.endText = c.text;
    call.answered = c.answered;
    call.endedHere = c.endedHere;
    EXPECT_EQ(calls::DescribeEnd(call, IAXC_FORMAT_GSM).tone, c.tone)
        << c.text << (c.outgoing ? " out" : " in") << (c.endedHere ? ", ended here" : "");
  }
}

// Names and parser must agree for the five outcomes listed. The list is written by hand, so a new
// outcome is covered only once it is added here.
TEST(CallEnd, OutcomeNamesReadBack) {
  for (Outcome o : {Outcome::kAnswered, Outcome::kNoAnswer, Outcome::kBusy, Outcome::kRejected,
                    Outcome::kFailed}) {
    // Starting from kAnswered means a parser that returned true without storing a result would
    // fail on the other four outcomes.
    Outcome back = Outcome::kAnswered;
    ASSERT_TRUE(calls::ParseOutcome(calls::OutcomeName(o), &back));
    EXPECT_EQ(back, o);
  }
  // Only the return value matters for an unknown name, so the variable is left unset and is not
  // read afterwards.
  Outcome ignored;
  EXPECT_FALSE(calls::ParseOutcome("exploded", &ignored));
}

}  // namespace
