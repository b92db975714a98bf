// The fixture of the end-to-end window tests: the test peer, start-up with
// one account registered there, and the row and button helpers that drive
// the window with the real mouse.
#pragma once

#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <string>

#include "E2eSupport.h"
#include "calls/CallList.h"
#include "frame/MyFrame.h"

namespace e2e {

class PhoneE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(peer_.port(), 0) << "the test peer did not start";
    frame_ = e2e::StartKalvane(
        "[Prefs]\nDefaultAccount=peer\nnCalls=2\nIntercomPass=letmein\n"
        "Name=Kalvane Tester\nNumber=5550100\n"
        "[Accounts/peer]\nHost=127.0.0.1:" +
        std::to_string(peer_.port()) + "\nUsername=alice\nPassword=secret\n");
    ASSERT_NE(frame_, nullptr);
    list_ = frame_->calls;
    ASSERT_NE(list_, nullptr);
    frame_->Raise();
    ASSERT_FALSE(peer_.WaitFor({"\"registered\"", "alice"}).empty()) << "no registration";
  }

  // The State cell's word, without an active or held call's running time.
  wxString StateOf(int row) { return StateWord(list_->GetItemText(row, 1)); }
  // The row holds no call: it is free, or says how its last call ended.
  bool Free(int row) {
    const calls::RowPhase phase = list_->Rows().Phase(row);
    return phase == calls::RowPhase::kFree || phase == calls::RowPhase::kEnded ||
           phase == calls::RowPhase::kFailed;
  }
  wxString RemoteOf(int row) { return list_->GetItemText(row, 2); }
  bool RowShows(int row, const wxString& state) {
    return e2e::PumpUntil([&] { return StateOf(row) == state; });
  }

  // The row that shows `state` within the wait, or -1.
  int RowShowing(const wxString& state) {
    int found = -1;
    e2e::PumpUntil([&] {
      for (int row = 0; row < list_->GetItemCount() && found < 0; ++row)
        if (StateOf(row) == state) found = row;
      return found >= 0;
    });
    return found;
  }

  void MoveTo(wxWindow* w, wxPoint clientPoint) {
    sim_.MouseMove(w->ClientToScreen(clientPoint));
    e2e::Pump();
  }
  void ClickButton(const char* name) {
    wxWindow* w = frame_->panel->FindWindow(name);
    ASSERT_NE(w, nullptr) << name;
    MoveTo(w, wxPoint(w->GetClientSize().x / 2, w->GetClientSize().y / 2));
    sim_.MouseClick();
    e2e::Pump();
  }
  void PointAtRow(int row) {
    wxRect rect;
    list_->GetItemRect(row, rect);
    MoveTo(list_, rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2));
  }
  // An incoming call from the peer, with extra JSON fields.
  void CallIn(const std::string& extra) {
    peer_.Send(R"({"cmd": "call", "to": "alice", "name": "Front Desk", "num": "2001")" + extra +
               "}");
  }

  e2e::Peer peer_;
  MyFrame* frame_ = nullptr;
  CallList* list_ = nullptr;
  wxUIActionSimulator sim_;
};

}  // namespace e2e
