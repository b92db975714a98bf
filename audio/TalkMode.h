// Push-to-talk and silence suppression: one state machine over the engine's
// silence threshold, its received-audio switch and status field 1.
#pragma once

#include <optional>

// The menu items' state and the last one applied.
struct PttState {
  bool pttMode = false;      // the "PTT" menu item is checked
  bool pttTalking = false;   // last state applied: talking or muted
  bool silenceMode = false;  // the "Silence" menu item is checked
  bool muted = false;        // the microphone is muted: nothing is sent, whatever the mode
};

// What to hand to the engine and show after a change.
struct TalkSettings {
  float silenceThreshold;          // -99 send all, 0 send nothing, 1 detect voice
  std::optional<int> audioOutput;  // 0 received audio plays, 1 silenced; unset: unchanged
  const char* field1;              // "TALK", "MUTE", "MUTED", "VOX" or ""
};

// The transitions, applied to a PttState that the caller keeps (PushToTalk).
class TalkMode {
 public:
  explicit TalkMode(PttState& state) : state_(state) {}

  // The "PTT" menu item was checked or unchecked; `ctrlDown` is the key now.
  TalkSettings OnPTTChange(bool checked, bool ctrlDown);
  // The "Silence" item changed; nothing changes while push-to-talk is on.
  std::optional<TalkSettings> OnSilenceChange(bool checked);
  // A timer tick with the Ctrl key's state: a change while push-to-talk is
  // on switches between talking and muted.
  std::optional<TalkSettings> CheckPTT(bool ctrlDown);
  TalkSettings SetPTT(bool talk);
  // The microphone muted or not: while muted nothing is sent and the other
  // modes only take note; unmuting returns to what they say.
  TalkSettings OnMuteChange(bool muted);

 private:
  TalkSettings Open() const;
  TalkSettings Muted() const;

  PttState& state_;
};
