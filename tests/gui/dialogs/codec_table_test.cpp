// One row of the codec table reaches every place a codec shows: the Codecs
// page binds a Prefer radio and an Allow box for it, Save writes its key,
// the engine is handed its bit, the call list names it. A format the engine
// cannot use is shown greyed with the reason and is never offered.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <set>
#include <string>

#include "app/CodecTable.h"
#include "app/Preferences.h"
#include "calls/CallText.h"
#include "dialog_helpers.h"
#include "prefs/PrefsDialog.h"

using namespace dialogs_test;

namespace {

// A bit no built-in codec has.
constexpr int kTestFormat = 0x4000;
constexpr int kBuiltInDefaultMask =
    IAXC_FORMAT_GSM | IAXC_FORMAT_G722 | IAXC_FORMAT_SPEEX16 | IAXC_FORMAT_OPUS;

std::vector<codec_table::Codec> WithRow(const codec_table::Codec& extra) {
  std::vector<codec_table::Codec> rows = codec_table::Rows();
  rows.insert(rows.begin() + static_cast<long>(codec_table::PageRows().size()), extra);
  return rows;
}

int AllowedMaskHanded() {
  const auto calls = harness::ArgsOf("iaxc_set_formats");
  return calls.empty() ? -1 : std::stoi(calls.back().at(1));
}

int PreferredHanded() {
  const auto calls = harness::ArgsOf("iaxc_set_formats");
  return calls.empty() ? -1 : std::stoi(calls.back().at(0));
}

struct RowCase {
  const char* name;
  codec_table::Codec row;
  // What the engine is handed when the window is built from an empty file.
  int startMask;
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class CodecRowTest : public testing::TestWithParam<RowCase> {};

TEST_P(CodecRowTest, OneRowReachesThePageTheFileTheEngineAndTheCallList) {
  const RowCase& c = GetParam();
  codec_table::ScopedRows rows(WithRow(c.row));
  harness::WriteSettingsFile("");
  MyFrame* frame = harness::BuildFrame();
  EXPECT_EQ(AllowedMaskHanded(), c.startMask);
  EXPECT_EQ(GetCodecName(kTestFormat), wxString::FromUTF8(c.row.shown));

  fake::clear();
  {
    PrefsDialog dialog(frame);
    const std::string prefer = c.row.PreferControl();
    const std::string allow = c.row.AllowKey();
    ASSERT_NE(Control<wxRadioButton>(&dialog, prefer.c_str()), nullptr);
    ASSERT_NE(Control<wxCheckBox>(&dialog, allow.c_str()), nullptr);
    EXPECT_EQ(Ticked(&dialog, allow.c_str()), c.row.allowedByDefault);
    // Preferring it allows it; Save writes both and hands them over.
    Pick(&dialog, prefer.c_str());
    EXPECT_TRUE(Ticked(&dialog, allow.c_str()));
    Click(&dialog, "SaveCodecs");
  }
  auto saved = SettingsOnDisk();
  EXPECT_EQ(saved->Read(wxString("/Codecs/") + c.row.AllowKey(), -1L), 1);
  EXPECT_EQ(saved->Read("/Codecs/Preferred", 0L), kTestFormat);
  EXPECT_EQ(PreferredHanded(), kTestFormat);
  EXPECT_EQ(AllowedMaskHanded(), kBuiltInDefaultMask | kTestFormat);
  EXPECT_EQ(prefs::Current().AllowedFormats(), kBuiltInDefaultMask | kTestFormat);

  // Unticked in a new dialog: the bit leaves the mask, the file says 0.
  {
    PrefsDialog dialog(frame);
    Pick(&dialog, "PreferGSM");
    Tick(&dialog, c.row.AllowKey().c_str(), false);
    Click(&dialog, "ApplyCodecs");
    EXPECT_EQ(AllowedMaskHanded(), kBuiltInDefaultMask);
    Click(&dialog, "SaveCodecs");
  }
  EXPECT_EQ(SettingsOnDisk()->Read(wxString("/Codecs/") + c.row.AllowKey(), -1L), 0);
  harness::CloseFrame();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CodecRowTest,
    testing::Values(RowCase{"allowed_by_default",
                            {kTestFormat, "Test Codec", "TestCodec", true, true},
                            kBuiltInDefaultMask | kTestFormat},
                    RowCase{"off_by_default",
                            {kTestFormat, "Other Codec", "OtherCodec", false, true},
                            kBuiltInDefaultMask}),
    [](const testing::TestParamInfo<RowCase>& param) { return std::string(param.param.name); });

TEST(CodecTable, FormatsTheEngineCannotUseAreGreyedWithTheReason) {
  const codec_table::Codec unusable{kTestFormat, "Dropped", "Dropped", false, false};
  codec_table::ScopedRows rows(WithRow(unusable));
  harness::WriteSettingsFile("");
  MyFrame* frame = harness::BuildFrame();
  auto dialog = std::make_unique<PrefsDialog>(frame);
  const struct {
    const char* prefer;
    const char* allow;
    bool usable;
  } cases[] = {{"PreferiLBC", "AllowiLBC", false},
               {"PreferDropped", "AllowDropped", false},
               {"PreferGSM", "AllowGSM", true},
               {"PreferOpus", "AllowOpus", true}};
  for (const auto& c : cases) {
    for (const char* name : {c.prefer, c.allow}) {
      wxWindow* control = dialog->FindWindow(XRCID(name));
      ASSERT_NE(control, nullptr) << name;
      EXPECT_EQ(control->IsEnabled(), c.usable) << name;
      EXPECT_EQ(control->GetToolTipText().Contains("cannot be used"), !c.usable) << name;
    }
  }
  dialog.reset();
  harness::CloseFrame();
}

TEST(CodecTable, EveryPageRowHasItsOwnBitKeyAndControls) {
  std::set<int> formats;
  std::set<std::string> keys;
  for (const codec_table::Codec& codec : codec_table::Rows()) {
    EXPECT_TRUE(formats.insert(codec.format).second) << codec.shown;
    EXPECT_EQ(codec.format & (codec.format - 1), 0) << codec.shown << " is one bit";
    EXPECT_EQ(codec_table::Find(codec.format), &codec);
    if (codec.OnPage()) {
      EXPECT_TRUE(keys.insert(codec.AllowKey()).second) << codec.shown;
    }
  }
  EXPECT_EQ(codec_table::Find(IAXC_FORMAT_GSM | IAXC_FORMAT_ULAW), nullptr);
}

}  // namespace
