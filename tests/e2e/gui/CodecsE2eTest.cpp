// The Codecs page reaches the wire: a preferred codec and the allowed ones
// chosen in Preferences and applied are what the engine's NEW offers the
// test peer on loopback (FORMAT and CAPABILITY), and iLBC, which the engine
// cannot use, is never among them.
#include <gtest/gtest.h>
#include <wx/combobox.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PhoneE2e.h"
#include "gui/dialogs/drive.h"
#include "iaxc.h"
#include "prefs/PrefsDialog.h"

namespace {

// An information element of the peer's call_new line, -1 when absent.
// (Read by hand: the compiler warns inside <regex> under AddressSanitizer.)
long long Element(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\": ";
  const auto at = line.find(key);
  if (at == std::string::npos) return -1;
  const char* digits = line.c_str() + at + key.size();
  char* end = nullptr;
  const long long value = std::strtoll(digits, &end, 10);
  return end == digits ? -1 : value;
}

struct OfferCase {
  const char* name;
  const char* prefer;
  std::vector<const char*> allow;  // ticked besides the preferred; the others off
  long long format;
  long long capability;
};

void PrintTo(const OfferCase& c, std::ostream* os) { *os << c.name; }

class CodecOffer : public e2e::PhoneE2e, public testing::WithParamInterface<OfferCase> {};

TEST_P(CodecOffer, TheNewCarriesWhatThePageApplied) {
  const OfferCase& c = GetParam();
  {
    PrefsDialog dialog(frame_);
    // The preferred codec first: the page keeps the preferred one allowed.
    dialogs_test::Pick(&dialog, c.prefer);
    for (const char* box : {"AllowiLBC", "AllowSpeex", "AllowGSM", "AllowaLaw", "AllowuLaw",
                            "AllowG722", "AllowSpeexWB", "AllowOpus"}) {
      bool on = false;
      for (const char* wanted : c.allow) on = on || std::string(wanted) == box;
      if (dialogs_test::Control<wxCheckBox>(&dialog, box)->IsEnabled())
        dialogs_test::Tick(&dialog, box, on);
    }
    dialogs_test::Click(&dialog, "ApplyCodecs");
  }
  frame_->extensionCombo->SetFocus();
  e2e::Pump();
  frame_->extensionCombo->SetValue("2001");
  sim_.Char(WXK_RETURN);
  const std::string call = peer_.WaitFor({"\"call_new\""});
  ASSERT_FALSE(call.empty()) << "the dial did not reach the peer";
  EXPECT_EQ(Element(call, "FORMAT"), c.format) << call;
  EXPECT_EQ(Element(call, "CAPABILITY"), c.capability) << call;
  ClickButton("Hangup");
  EXPECT_FALSE(peer_.WaitFor({"\"hangup\""}).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Pages, CodecOffer,
    testing::Values(OfferCase{"ulaw_alone", "PreferuLaw", {}, IAXC_FORMAT_ULAW, IAXC_FORMAT_ULAW},
                    OfferCase{"alaw_with_gsm",
                              "PreferaLaw",
                              {"AllowGSM"},
                              IAXC_FORMAT_ALAW,
                              IAXC_FORMAT_ALAW | IAXC_FORMAT_GSM},
                    OfferCase{"gsm_with_speex",
                              "PreferGSM",
                              {"AllowSpeex", "AllowuLaw"},
                              IAXC_FORMAT_GSM,
                              IAXC_FORMAT_GSM | IAXC_FORMAT_SPEEX | IAXC_FORMAT_ULAW}),
    [](const testing::TestParamInfo<OfferCase>& param) { return std::string(param.param.name); });

}  // namespace
