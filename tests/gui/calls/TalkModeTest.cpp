/*
 * Drives TalkMode through scripted key and menu steps and checks the settings each step hands
 * back. Mute outranks push-to-talk, which outranks silence detection. A change to a mode that is
 * outranked may return nothing, yet it is remembered and shows once the stronger mode is switched
 * off. Each script runs on one fresh PttState and TalkMode, so the result of a step depends on all
 * the steps before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/TalkMode.h"

namespace {

enum Step { PttOn, PttOff, SilenceOn, SilenceOff, CtrlDown, CtrlUp, MuteOn, MuteOff };

// One step and what field 1, the threshold and the output switch are after it.
struct Expect {
  Step step;
  const char* field1;  // nullptr: no change applied
  float threshold;
  int audioOutput;  // -1: not touched
};

void RunSteps(const std::vector<Expect>& steps) {
  PttState state;
  TalkMode mode(state);
  // The runner tracks the key itself because OnPTTChange takes its position as an argument. A Ctrl
  // step thus also affects later push-to-talk steps.
  bool ctrl = false;
  for (const Expect& e : steps) {
    std::optional<TalkSettings> applied;
    switch (e.step) {
      case PttOn:
        applied = mode.OnPTTChange(true, ctrl);
        break;
      case PttOff:
        applied = mode.OnPTTChange(false, ctrl);
        break;
      case SilenceOn:
        applied = mode.OnSilenceChange(true);
        break;
      case SilenceOff:
        applied = mode.OnSilenceChange(false);
        break;
      case CtrlDown:
        ctrl = true;
        applied = mode.CheckPTT(ctrl);
        break;
      case CtrlUp:
        ctrl = false;
        applied = mode.CheckPTT(ctrl);
        break;
      case MuteOn:
        applied = mode.OnMuteChange(true);
        break;
      case MuteOff:
        applied = mode.OnMuteChange(false);
        break;
    }
    // The index comes from pointer arithmetic, so e must stay a reference into the vector, not a
    // copy.
    SCOPED_TRACE("step " + std::to_string(&e - steps.data()));
    // When nothing is applied, the threshold and output given in the step are not looked at.
    if (!e.field1) {
      EXPECT_FALSE(applied.has_value());
      continue;
    }
    ASSERT_TRUE(applied.has_value());
    EXPECT_STREQ(applied->field1, e.field1);
    EXPECT_FLOAT_EQ(applied->silenceThreshold, e.threshold);
    // An empty audioOutput means the switch is left alone; it is mapped to -1 to match the table.
    EXPECT_EQ(applied->audioOutput.value_or(-1), e.audioOutput);
  }
}

// The output value is 1 only while talking. Switching push-to-talk off applies 0.
TEST(TalkMode, PushToTalkIsHalfDuplex) {
  RunSteps({{PttOn, "MUTE", 0.0f, 0},
            {CtrlDown, "TALK", -99.0f, 1},
            {CtrlDown, nullptr, 0, 0},  // no change, nothing applied
            {CtrlUp, "MUTE", 0.0f, 0},
            {PttOff, "", -99.0f, 0},
            {CtrlDown, nullptr, 0, 0}});  // the key means nothing without PTT
}

// The last silence setting made during push-to-talk decides what follows: off gives "" and on
// gives "VOX". Silence changes on their own leave the output switch alone.
TEST(TalkMode, SilenceWaitsWhilePushToTalkIsOn) {
  RunSteps({{SilenceOn, "VOX", 1.0f, -1},
            {PttOn, "MUTE", 0.0f, 0},
            {SilenceOff, nullptr, 0, 0},
            {SilenceOn, nullptr, 0, 0},
            {CtrlDown, "TALK", -99.0f, 1},
            {SilenceOff, nullptr, 0, 0},
            {PttOff, "", -99.0f, 0},
            {SilenceOn, "VOX", 1.0f, -1},
            {PttOn, "TALK", -99.0f, 1},  // Ctrl is still held
            {SilenceOff, nullptr, 0, 0},
            {SilenceOn, nullptr, 0, 0},
            {PttOff, "VOX", 1.0f, 0},
            {SilenceOff, "", -99.0f, -1}});
}

TEST(TalkMode, AcceleratorFindsCtrlHeld) {
  // Ctrl-P switches push-to-talk on with Ctrl down: talking until released.
  RunSteps({{CtrlDown, nullptr, 0, 0}, {PttOn, "TALK", -99.0f, 1}, {CtrlUp, "MUTE", 0.0f, 0}});
}

// Unmuting works out the settings afresh from silence, push-to-talk and Ctrl as they now stand.
// Switching push-to-talk off while muted does apply settings, but they are still the muted ones.
TEST(TalkMode, MuteSendsNothingWhateverTheOtherModesDo) {
  RunSteps({{MuteOn, "MUTED", 0.0f, 0},
            {SilenceOn, nullptr, 0, 0},  // taken note of, still muted
            {MuteOff, "VOX", 1.0f, 0},
            {PttOn, "MUTE", 0.0f, 0},
            {CtrlDown, "TALK", -99.0f, 1},
            {MuteOn, "MUTED", 0.0f, 0},  // muted while talking: the far end is heard again
            {CtrlUp, nullptr, 0, 0},
            {CtrlDown, nullptr, 0, 0},
            {MuteOff, "TALK", -99.0f, 1},  // Ctrl still held
            {CtrlUp, "MUTE", 0.0f, 0},
            {MuteOn, "MUTED", 0.0f, 0},
            {PttOff, "MUTED", 0.0f, 0},
            {SilenceOff, nullptr, 0, 0},
            {MuteOff, "", -99.0f, 0}});
}

}  // namespace
