// Chooses the sound devices for normal calls, the speaker phone and ringing.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>

#include "prefs/ButtonState.h"

class DevicesDialog : public wxDialog {
 public:
  explicit DevicesDialog(wxWindow* parent);

  // Fills the five choices from the engine's device list.
  void GetAudioDevices();

  void OnDirty(wxCommandEvent& event);
  void OnApply(wxCommandEvent& event);
  void OnSave(wxCommandEvent& event);

 private:
  wxChoice* InputDevice = nullptr;
  wxChoice* OutputDevice = nullptr;
  wxChoice* SpeakerInputDevice = nullptr;
  wxChoice* SpeakerOutputDevice = nullptr;
  wxChoice* RingDevice = nullptr;
  wxCheckBox* RingOnSpeaker = nullptr;
  wxButton* SaveButton = nullptr;
  wxButton* ApplyButton = nullptr;
  wxButton* CancelButton = nullptr;
  PageButtons buttons;

  DECLARE_EVENT_TABLE()
};
