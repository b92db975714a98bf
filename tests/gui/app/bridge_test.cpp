// The engine event bridge: callback, posting, dispatch, meters, status text.
#include "app/Bridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "app/Meter.h"
#include "gui/harness.h"

namespace {

// Follows an engine event from on_callback, which posts a copy, through the event loop to a
// handler that frees it. Receiver stands in for the window to check order and ownership, while the
// BridgeFrame tests use the real frame and look at its status text, meters and call list.
// LiveEventCopies is the shared count that must be back at zero once events are handled, dropped
// or destroyed with their window.
struct MeterCase {
  float level;
  int value;
};
// Test names and messages show the case, not its bytes (which hold
// pointers and change on every build).
void PrintTo(const MeterCase& c, std::ostream* os) { *os << "level " << c.level; }

class Meter : public testing::TestWithParam<MeterCase> {};

TEST_P(Meter, Value) {
  EXPECT_EQ(MeterValue(GetParam().level), GetParam().value) << GetParam().level;
}

// The expected values fit cutting the level to a whole number towards zero, then (level + 50) * 2
// held within 0 to 100. So -49.9 becomes -49 and gives 2, -25.9 becomes -25 and gives 50, and -60
// is held at 0. NaN must give 0.
INSTANTIATE_TEST_SUITE_P(Levels, Meter,
                         testing::Values(MeterCase{-99.0f, 0}, MeterCase{-50.0f, 0},
                                         MeterCase{-60.0f, 0}, MeterCase{-50.9f, 0},
                                         MeterCase{-49.9f, 2}, MeterCase{-25.0f, 50},
                                         MeterCase{-25.9f, 50}, MeterCase{-0.5f, 100},
                                         MeterCase{0.0f, 100}, MeterCase{6.0f, 100},
                                         MeterCase{1e30f, 100},
                                         MeterCase{std::numeric_limits<float>::infinity(), 100},
                                         MeterCase{-std::numeric_limits<float>::infinity(), 0},
                                         MeterCase{std::numeric_limits<float>::quiet_NaN(), 0}));

// Records what reaches it, in order, and frees each copy.
class Receiver : public wxEvtHandler {
 public:
  // Bound to the engine's id alone, so other menu commands do not end up in messages.
  Receiver() { Bind(wxEVT_COMMAND_MENU_SELECTED, &Receiver::OnEvent, this, kEngineEventId); }
  std::vector<std::string> messages;
  bool clientDataWasTheCopy = true;

 private:
  void OnEvent(wxCommandEvent& event) {
    auto* engineEvent = dynamic_cast<EngineEvent*>(&event);
    ASSERT_NE(engineEvent, nullptr);
    void* data = event.GetClientData();
    // Taking the record moves ownership into this local, which frees the copy when the handler
    // returns. The client data pointer is read beforehand to compare the two.
    EventCopy copy = engineEvent->TakeRecord();
    // Once false it stays false, so one mismatch among the 200 events is enough to fail the test.
    clientDataWasTheCopy = clientDataWasTheCopy && data == copy.get();
    messages.push_back(copy->ev.text.message);
  }
};

TEST(Bridge, CallbackPostsOwnedCopiesHandledInArrivalOrder) {
  Receiver receiver;
  SetEngineEventTarget(&receiver);
  std::thread engine([] {
    for (int i = 0; i < 200; ++i)
      EXPECT_EQ(on_callback(fake::text_event("m" + std::to_string(i))), 1);
  });
  // Joining first means all 200 events are queued before this thread handles one, so the next
  // check would catch a handler called directly from the callback.
  engine.join();
  EXPECT_TRUE(receiver.messages.empty()) << "nothing runs on the engine thread";
  harness::PumpUntil([&] { return receiver.messages.size() == 200; });
  // The receiver is a local object, so it is unset as target before it goes out of scope.
  SetEngineEventTarget(nullptr);
  ASSERT_EQ(receiver.messages.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(receiver.messages[i], "m" + std::to_string(i));
  EXPECT_TRUE(receiver.clientDataWasTheCopy);
  EXPECT_EQ(LiveEventCopies(), 0);
}

TEST(Bridge, WithoutATargetTheCopyIsDroppedAndFreed) {
  SetEngineEventTarget(nullptr);
  // The callback answers 1 here too, just as when the event is posted.
  EXPECT_EQ(on_callback(fake::text_event("lost")), 1);
  EXPECT_EQ(LiveEventCopies(), 0);
}

class BridgeFrame : public testing::Test {
 protected:
  void SetUp() override {
    frame = harness::BuildFrame();
    // Without the timer, statusTicks advances just by the OnNotify calls a test makes, so tick
    // counts are exact.
    frame->timer.reset();                  // tests that need ticks give them themselves
    iaxc_set_event_callback(on_callback);  // as start-up installs it
  }
  void TearDown() override {
    harness::CloseFrame();
    // Checked after the window is closed, so copies that were still queued for it are counted too.
    EXPECT_EQ(LiveEventCopies(), 0) << "every copy is freed";
  }
  void Deliver(const iaxc_event& e) {
    fake::inject(e);
    // Injecting only queues the event; pumping the loop lets the frame handle it before the test
    // looks at the result.
    harness::Pump();
  }
  wxString Status() { return frame->GetStatusBar()->GetStatusText(0); }
  MyFrame* frame = nullptr;
};

TEST_F(BridgeFrame, TextGoesToStatusFieldZeroAndRestartsTheClearingPeriod) {
  frame->statusTicks = 17;
  Deliver(fake::text_event("Registered with pbx.example"));
  EXPECT_EQ(Status(), "Registered with pbx.example");
  EXPECT_EQ(frame->statusTicks, 0);
}

TEST_F(BridgeFrame, TextStaysFor31TicksAfterTheLastMessage) {
  Deliver(fake::text_event("first"));
  for (int tick = 0; tick < 20; ++tick) frame->OnNotify();
  Deliver(fake::text_event("second"));  // restarts the period
  // By now 50 ticks have passed since "first" but 30 since "second", so the text must still show.
  // The next tick, the 31st, clears it.
  for (int tick = 0; tick < 30; ++tick) frame->OnNotify();
  EXPECT_EQ(Status(), "second");
  frame->OnNotify();
  EXPECT_EQ(Status(), "");
}

TEST_F(BridgeFrame, TextThatIsNotUtf8StillShows) {
  // The byte E9 alone is not valid UTF-8; it is expected to be read as Latin-1, where it is é.
  Deliver(fake::text_event("caf\xe9"));
  EXPECT_EQ(Status(), wxString::FromUTF8("caf\xc3\xa9"));
}

TEST_F(BridgeFrame, LevelsDriveTheMetersAndRepaintOnlyOnChange) {
  Deliver(fake::levels_event(-25.0f, -10.0f));
  EXPECT_EQ(frame->inputGauge->GetValue(), 50);
  EXPECT_EQ(frame->outputGauge->GetValue(), 80);

  // Mark the meters; the same integer levels must not write them again.
  frame->inputGauge->SetValue(7);
  frame->outputGauge->SetValue(7);
  // -25.6 and -10.9 cut to -25 and -10, which give 50 and 80 again, so the 7s must survive.
  Deliver(fake::levels_event(-25.6f, -10.9f));
  EXPECT_EQ(frame->inputGauge->GetValue(), 7);
  EXPECT_EQ(frame->outputGauge->GetValue(), 7);

  // -20 gives 60, a change for the input meter; the output level is still 80 and its 7 stays.
  Deliver(fake::levels_event(-20.0f, -10.0f));
  EXPECT_EQ(frame->inputGauge->GetValue(), 60);
  EXPECT_EQ(frame->outputGauge->GetValue(), 7);
}

// The remembered value is 50 from the first event. The 80 that arrives under "micro" must not be
// remembered, as no meter took it; otherwise the last event, again 80, would be skipped and the
// new meter would stay at 0.
TEST_F(BridgeFrame, MeterMemorySurvivesALayoutChange) {
  Deliver(fake::levels_event(-25.0f, -25.0f));
  frame->RePanel("micro");
  EXPECT_EQ(frame->inputGauge, nullptr);
  Deliver(fake::levels_event(-10.0f, -10.0f));  // no meters: nothing to write
  frame->RePanel("default");
  ASSERT_NE(frame->inputGauge, nullptr);
  EXPECT_EQ(frame->inputGauge->GetValue(), 0) << "a new layout starts from its resource";
  Deliver(fake::levels_event(-25.0f, -25.0f));
  EXPECT_EQ(frame->inputGauge->GetValue(), 0) << "same as the last value written: left alone";
  Deliver(fake::levels_event(-10.0f, -10.0f));
  EXPECT_EQ(frame->inputGauge->GetValue(), 80);
}

TEST_F(BridgeFrame, OtherEventTypesChangeNothing) {
  frame->SetStatusText("before", 0);
  iaxc_event reg{};
  reg.type = IAXC_EVENT_REGISTRATION;
  reg.ev.reg.reply = IAXC_REGISTRATION_REPLY_ACK;
  iaxc_event netstat{};
  netstat.type = IAXC_EVENT_NETSTAT;
  iaxc_event unknown{};
  unknown.type = 99;
  for (const iaxc_event& e : {reg, netstat, unknown}) Deliver(e);
  EXPECT_EQ(Status(), "before");
  EXPECT_EQ(frame->inputGauge->GetValue(), 0);
}

TEST_F(BridgeFrame, CallStateReachesTheCallList) {
  iaxc_event state = fake::state_event(0, IAXC_CALL_STATE_ACTIVE, "2001", "Bob");
  EXPECT_EQ(frame->HandleIAXEvent(&state), 0);
  Deliver(state);  // and through the bridge, freed afterwards
}

TEST_F(BridgeFrame, EventsPendingWhenTheWindowGoesAreFreed) {
  for (int i = 0; i < 5; ++i) fake::inject(fake::text_event("late"));
  EXPECT_GT(LiveEventCopies(), 0);
  // Deleting directly, without pumping, is what leaves the five events undelivered; their
  // destruction has to free the copies.
  delete frame;  // at once, with its queue still full
  // Cleared so that the fixture does not keep a pointer to the deleted window.
  frame = nullptr;
  EXPECT_EQ(LiveEventCopies(), 0);
  EXPECT_EQ(fake::inject(fake::text_event("after")), 1) << "no window: dropped, not posted";
  EXPECT_EQ(wxGetApp().frame, nullptr);
}

}  // namespace
