// Chooses the sound devices for normal calls, the speaker phone and ringing.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include <array>
#include <memory>

#include "app/Preferences.h"
#include "dialogs/ButtonState.h"

class SoundCheck;

class DevicesDialog : public wxDialog {
 public:
  explicit DevicesDialog(wxWindow* parent);
  ~DevicesDialog() override;

  // The dialog that is open now, or null.
  static DevicesDialog* Open();

  // Fills the five choices from the engine's device list.
  void GetAudioDevices();
  // Refills them after the engine's list changed, keeping what the user has
  // picked where the device is still there; remembered names are untouched.
  void RefreshDevices();

  // The engine's input level (dB full scale) on the sound check's meter.
  void ShowMicLevel(float levelDb);
  SoundCheck& Check() { return *check_; }

  void OnDirty(wxCommandEvent& event);
  void OnApply(wxCommandEvent& event);
  void OnSave(wxCommandEvent& event);
  void OnSpeakerTone(wxCommandEvent& event);
  void OnRingTone(wxCommandEvent& event);
  void OnRecordBack(wxCommandEvent& event);

 private:
  void ShowSoundLatency();

  wxChoice* InputDevice = nullptr;
  wxChoice* OutputDevice = nullptr;
  wxChoice* SpeakerInputDevice = nullptr;
  wxChoice* SpeakerOutputDevice = nullptr;
  wxChoice* RingDevice = nullptr;
  wxCheckBox* RingOnSpeaker = nullptr;
  wxButton* SaveButton = nullptr;
  wxButton* ApplyButton = nullptr;
  wxButton* CancelButton = nullptr;
  wxGauge* MicLevel = nullptr;
  wxStaticText* CheckStatus = nullptr;
  PageButtons buttons;
  std::unique_ptr<SoundCheck> check_;
  wxString currentNames[3];  // the engine's input, output and ring at the last fill
  // Per choice, in the order of Choices(): it shows the engine's device in
  // place of a remembered one that is not plugged in (or, for the speaker
  // pair, of none ever chosen), or the user picked in it.
  static constexpr int kChoices = 5;
  bool standIn[kChoices] = {};
  bool userPicked[kChoices] = {};

  // Normal input, output, ring, then speaker input and output.
  std::array<wxChoice*, kChoices> Choices() const;
  // The settings the choices stand for, and their values now.
  static const std::array<const settings::Setting*, kChoices>& RememberedRows();
  static std::array<wxString, kChoices> Remembered();
  // Makes the choices' values current (Save also writes them).
  void Commit(prefs::Commit how);
  // The engine's device of the kind that choice `i` picks.
  const wxString& CurrentFor(int i) const;
  // Selects in choice `i`; true when it shows the engine's device.
  bool Show(int i, const wxString& picked);
  // Refills the choices; returns the engine's current input, output, ring ids.
  void FillChoices(int* input, int* output, int* ring);
  void NoteStandIns();

  wxDECLARE_EVENT_TABLE();
};
