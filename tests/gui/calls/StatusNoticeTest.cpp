// The engine's notices as the status bar shows them.
#include <gtest/gtest.h>

#include "calls/StatusNotice.h"

namespace {

// The cause is dropped only when it is exactly "Normal clearing" and the notice has the form "Call
// ended" or "Call with someone ended". A rejected call, a line starting with another word, or a
// missing name between "with" and "ended" leaves the text untouched. Latency notices come back
// empty.
TEST(StatusNotice, OrdinaryEndsReadEndedOtherCausesAndNoticesStay) {
  const struct {
    const char* notice;
    const char* shown;  // "" : not for the status bar
  } cases[] = {
      {"Call with 600 at pbx ended: Normal clearing", "Call with 600 at pbx ended"},
      {"Call ended: Normal clearing", "Call ended"},
      {"Call with 600 at pbx ended: User busy", "Call with 600 at pbx ended: User busy"},
      {"Call with 600 at pbx ended: hung up", "Call with 600 at pbx ended: hung up"},
      {"Call to 600 at pbx rejected: Normal clearing",
       "Call to 600 at pbx rejected: Normal clearing"},
      {"Normal clearing of the line", "Normal clearing of the line"},
      {"Busy: 600 ended: Normal clearing", "Busy: 600 ended: Normal clearing"},
      {"Call with  ended: Normal clearing", "Call with  ended: Normal clearing"},
      {"Sound latency: microphone 0 ms, speaker 21 ms", ""},
      {"Registered as 201 at pbx", "Registered as 201 at pbx"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(calls::StatusNotice(wxString::FromUTF8(c.notice)), wxString::FromUTF8(c.shown))
        << c.notice;
}

// The latency lives behind free functions and so outlasts each call and each test. This test
// therefore feeds in its own value first. The ended call in between must not clear it, and a newer
// latency replaces it.
TEST(StatusNotice, TheLatestLatencyIsKept) {
  calls::StatusNotice("Sound latency: microphone 3 ms, speaker 40 ms");
  calls::StatusNotice("Call with 600 at pbx ended: Normal clearing");
  EXPECT_EQ(calls::LastSoundLatency(), "Sound latency: microphone 3 ms, speaker 40 ms");
  calls::StatusNotice("Sound latency: microphone 0 ms, speaker 21 ms");
  EXPECT_EQ(calls::LastSoundLatency(), "Sound latency: microphone 0 ms, speaker 21 ms");
}

}  // namespace
