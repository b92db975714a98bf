// Engine events that arrive while a modal message is up still reach the
// window, in the order the engine sent them.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <string>
#include <thread>

#include "app/Bridge.h"
#include "calls/CallList.h"
#include "gui/calls/CallStates.h"
#include "gui/harness.h"

namespace {

using namespace call_states;

iaxc_event StateEvent(int state) {
  iaxc_event e{};
  e.type = IAXC_EVENT_STATE;
  e.ev.call = Make(0, state, 0, "2001", "Unknown Caller");
  return e;
}

// The message a user sees when the settings cannot be saved comes from the
// toolkit's own message log, as in the program.
class GuiLog {
 public:
  GuiLog() : previous_(wxLog::SetActiveTarget(new wxLogGui)) {}
  ~GuiLog() { delete wxLog::SetActiveTarget(previous_); }

 private:
  wxLog* previous_;
};

TEST(ModalOrder, CallEndedWhileTheMessageIsUpIsShownEnded) {
  // Settings that cannot be saved: learning the unknown caller fails, and
  // the failure is reported in a message box.
  ASSERT_EQ(::symlink("/nonexistent-folder/kalvane", harness::SettingsPath().fn_str()), 0);
  MyFrame* frame = harness::BuildFrame();
  ASSERT_NE(frame->calls, nullptr);
  iaxc_set_event_callback(on_callback);

  GuiLog log;
  // The message box is really shown, in its own modal loop; meanwhile the
  // engine reports, from its own thread, that the call ended. A timer
  // looks at the window from inside that loop, then clicks OK.
  harness::ModalRecorder modal(wxID_NONE);
  struct Watch {
    wxDialog* box;
    MyFrame* frame;
    int ticks = 0;
    wxString duringModal = "(not looked at)";
  } watch{nullptr, frame};
  modal.onShow = [&](wxDialog* box) {
    watch.box = box;
    std::thread([] { fake::inject(StateEvent(0)); }).join();
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
          auto* w = static_cast<Watch*>(data);
          w->duringModal = w->frame->calls->GetItemText(0, 1);
          GtkWidget* widget = w->box->GetHandle();
          const bool done = w->duringModal == "ended" || ++w->ticks > 150;
          if (!done || !widget) return G_SOURCE_CONTINUE;
          gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
          return G_SOURCE_REMOVE;
        },
        &watch);
  };
  fake::inject(StateEvent(A | R));
  // The toolkit shows logged errors when idle.
  ASSERT_TRUE(harness::PumpUntil(
      [&] {
        wxTheApp->ProcessIdle();
        return !modal.shown.empty();
      },
      10000))
      << "no message about the failed save";
  harness::PumpUntil([&] { return frame->calls->GetItemText(0, 1) == "ended"; }, 3000);
  EXPECT_EQ(watch.duringModal, "ended") << "the ended call while the message is up";
  EXPECT_EQ(frame->calls->GetItemText(0, 1), "ended") << "the ended call afterwards";
  harness::CloseFrame();
}

}  // namespace
