#include <gtest/gtest.h>
#include <wx/xrc/xmlres.h>

#include "gui/harness.h"

namespace {

TEST(Frame, DefaultLayoutWhenNoSettings) {
  MyFrame* frame = harness::BuildFrame();
  ASSERT_NE(frame->panel, nullptr);
  EXPECT_EQ(frame->panel->GetName(), "default");
  EXPECT_NE(frame->inputGauge, nullptr);
  EXPECT_NE(frame->outputGauge, nullptr);
  EXPECT_NE(frame->outputSlider, nullptr);
  EXPECT_EQ(frame->inputSlider, nullptr);
  EXPECT_NE(frame->accountChoice, nullptr);
  EXPECT_NE(frame->extensionCombo, nullptr);
  EXPECT_NE(frame->calls, nullptr);
  EXPECT_EQ(frame->outputSlider->GetValue(), 70);
  frame->Destroy();
  harness::Pump();
}

}  // namespace
