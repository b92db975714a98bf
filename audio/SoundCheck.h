// The Devices dialog's sound check: the microphone's level while the dialog
// is open, a test tone on the chosen speaker or ring device, and five
// seconds recorded from the chosen microphone played back on the chosen
// speaker. Browsing the choices leaves the engine where it plays (a call
// goes on undisturbed); once a check is asked for, the engine plays on the
// dialog's choices, the meter following them, and goes back to the
// program's devices when the dialog closes, unless they were applied.
#pragma once

#include <wx/event.h>
#include <wx/string.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <vector>

#include "audio/Ringer.h"

class SoundCheck : public wxEvtHandler {
 public:
  struct Devices {
    wxString input, output, ring;
  };
  // `chosen` reads the dialog's choices; `say` shows what the check does.
  SoundCheck(std::function<Devices()> chosen, std::function<void(const wxString&)> say);
  ~SoundCheck() override;
  SoundCheck(const SoundCheck&) = delete;
  SoundCheck& operator=(const SoundCheck&) = delete;

  // Starts the microphone level on the engine's input.
  void Begin();
  // The choices changed: a check under way follows them.
  void ChoicesChanged();
  // The dialog made its choices the program's: nothing to go back to.
  void Applied() { moved_ = false; }
  // The engine plays on the dialog's choices for the check.
  bool OnChosenDevices() const { return moved_; }

  // Four beeps of 440 Hz: ring 0 on the speaker, 1 on the ring device.
  void PlayTone(int ring);
  // Records five seconds, then plays them back.
  void RecordAndPlay();
  bool Recording() const { return recording_; }
  // The timer's work while recording: takes what the engine kept and plays
  // it back once five seconds are in (or the microphone gave up).
  void Poll();

  static constexpr long kRecordSamples = 5 * 8000;
  static constexpr int kBeeps = 4, kBeepSamples = 4000, kPauseSamples = 2000;

 private:
  // Moves the engine to the chosen devices where it is on others.
  void UseChosen();
  void PlayBack(const std::vector<short>& samples);

  std::function<Devices()> chosen_;
  std::function<void(const wxString&)> say_;
  wxTimer timer_;
  Ringer tone_;
  bool engaged_ = false;  // a check was asked for: the engine follows the choices
  bool moved_ = false;    // the engine plays on the dialog's choices
  bool recording_ = false;
  int playback_ = 0;  // the engine's id of the playback
  std::chrono::steady_clock::time_point recordStart_;
};
