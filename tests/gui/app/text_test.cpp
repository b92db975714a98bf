// The caller ID reaches the engine shortened to what its fields hold.
#include <gtest/gtest.h>

#include "app/EngineText.h"
#include "gui/harness.h"

namespace {

TEST(CallerId, OverlongNameAndNumberAreShortenedForTheEngine) {
  SetCallerID(wxString(std::string(300, 'n')), wxString::FromUTF8("\xc3\xbc") + "700");
  const auto sent = harness::ArgsOf("iaxc_set_callerid");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][0], std::string(255, 'n'));
  // The literal is split because a hex escape takes in every hex digit that follows, so 700 would
  // become part of it.
  EXPECT_EQ(sent[0][1],
            "\xc3\xbc"
            "700")
      << "sent as UTF-8";
}

}  // namespace
