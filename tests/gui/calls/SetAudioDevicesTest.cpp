#include <gtest/gtest.h>

#include "audio/SetAudioDevices.h"
#include "fake_engine/fake_engine.h"

namespace {

// Role bits, joined with | for a device that serves several roles.
constexpr long In = IAXC_AD_INPUT, Out = IAXC_AD_OUTPUT, Ring = IAXC_AD_RING;

struct DeviceCase {
  const char* input;
  const char* output;
  const char* ring;
  int expectInput, expectOutput, expectRing;
};

// Test names and messages show the case, not its bytes (which hold
// pointers and change on every build).
void PrintTo(const DeviceCase& c, std::ostream* os) {
  *os << testing::PrintToString(std::string(c.input)) << ", "
      << testing::PrintToString(std::string(c.output)) << ", "
      << testing::PrintToString(std::string(c.ring));
}

class SetAudioDevicesTable : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(SetAudioDevicesTable, MatchesNameAndRole) {
  fake::reset();
  // Position = identifier. The engine currently uses 0, 1 and 1.
  fake::set_devices({{"Mic", In},
                     {"Speakers", Out | Ring},
                     {"Headset", In | Out | Ring},
                     {"Headset", In | Out | Ring},
                     {"USB Out", Out},
                     {"headset", In | Out | Ring}},
                    0, 1, 1);
  const DeviceCase& c = GetParam();
  SetAudioDevices(c.input, c.output, c.ring);
  // No case expects -9, so an identifier that is never filled in cannot pass by chance.
  int input = -9, output = -9, ring = -9;
  fake::selected_devices(&input, &output, &ring);
  EXPECT_EQ(input, c.expectInput);
  EXPECT_EQ(output, c.expectOutput);
  EXPECT_EQ(ring, c.expectRing);
  ASSERT_EQ(fake::calls("iaxc_audio_devices_set").size(), 1u);
}

// In the row "Speakers", "USB Out", "Speakers", input stays 0 because Speakers lacks the In role,
// output moves to position 4, and ring is position 1.
INSTANTIATE_TEST_SUITE_P(Names, SetAudioDevicesTable,
                         ::testing::Values(
                             // first start: empty names keep the engine's devices
                             DeviceCase{"", "", "", 0, 1, 1},
                             // the last of equal names
                             DeviceCase{"Headset", "Headset", "Headset", 3, 3, 3},
                             // letter case counts
                             DeviceCase{"headset", "HEADSET", "headset", 5, 1, 5},
                             // a device that cannot serve the role selects nothing for it
                             DeviceCase{"USB Out", "Mic", "USB Out", 0, 1, 1},
                             DeviceCase{"Speakers", "USB Out", "Speakers", 0, 4, 1},
                             // stale names keep the current device
                             DeviceCase{"Gone", "Gone", "Gone", 0, 1, 1}));

TEST(SetAudioDevices, SpeakerKeyTwiceReturnsToTheNormalPair) {
  fake::reset();
  fake::set_devices({{"Handset", In | Out | Ring}, {"Desk", In | Out | Ring}}, 0, 0, 0);
  SetAudioDevices("Desk", "Desk", "Handset");
  SetAudioDevices("Handset", "Handset", "Handset");
  int input, output, ring;
  fake::selected_devices(&input, &output, &ring);
  EXPECT_EQ(input, 0);
  EXPECT_EQ(output, 0);
  EXPECT_EQ(ring, 0);
  // The final selection equals the starting one, so it alone would not show that anything
  // switched. The first recorded call does: input and output go to Desk at position 1 while ring
  // stays at 0.
  const auto sets = fake::calls("iaxc_audio_devices_set");
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].args, (std::vector<std::string>{"1", "1", "0"}));
}

}  // namespace
