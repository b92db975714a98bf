// Push-to-talk and silence suppression as the window's menu items drive
// them: the transitions (TalkMode), the engine calls, and the Ctrl key, read
// wherever the keyboard focus is, every 100 ms and only while push-to-talk is
// on, so that an idle program never wakes for it.
#pragma once

#include <wx/string.h>
#include <wx/timer.h>

#include <functional>

#include "audio/TalkMode.h"

class PushToTalk {
 public:
  // `showField1` shows "TALK", "MUTE", "MUTED", "VOX" or "" in the status bar.
  explicit PushToTalk(std::function<void(const wxString&)> showField1);
  PushToTalk(const PushToTalk&) = delete;
  PushToTalk& operator=(const PushToTalk&) = delete;

  // The "PTT" and "Silence" menu items were checked or unchecked.
  void SetPushToTalk(bool on);
  void SetSilence(bool on);
  // The microphone muted (nothing sent) or not.
  void SetMute(bool on);
  bool Muted() const { return state_.muted; }

  // The Ctrl key as the display has it, whichever window has the focus.
  static bool CtrlDown();
  // The key is being watched (push-to-talk is on).
  bool Watching() const { return keyTimer_.IsRunning(); }

 private:
  class KeyTimer : public wxTimer {
   public:
    explicit KeyTimer(PushToTalk& owner) : owner_(owner) {}
    void Notify() override { owner_.CheckKey(); }

   private:
    PushToTalk& owner_;
  };

  void CheckKey();
  void Apply(const TalkSettings& settings);

  PttState state_;
  TalkMode mode_{state_};
  std::function<void(const wxString&)> showField1_;
  KeyTimer keyTimer_{*this};
};
