// The five-page preferences dialog: tones, caller ID, skin and default
// account, audio filters and codecs. Every page has its own Save, Apply and
// close buttons and its own change state.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <vector>

#include "app/Preferences.h"
#include "dialogs/ButtonState.h"
#include "prefs/CodecRules.h"

class PrefsDialog : public wxDialog {
 public:
  explicit PrefsDialog(wxWindow* parent);

  void OnBrowse(wxCommandEvent& event);
  void OnPreviewRingTone(wxCommandEvent& event);
  void OnPreviewRingBack(wxCommandEvent& event);
  void OnPreviewIntercom(wxCommandEvent& event);
  void OnAudioDirty(wxCommandEvent& event);
  void OnSaveAudio(wxCommandEvent& event);
  void OnApplyAudio(wxCommandEvent& event);

  void OnCallerIDDirty(wxCommandEvent& event);
  void OnSaveCallerID(wxCommandEvent& event);
  void OnApplyCallerID(wxCommandEvent& event);

  void OnMiscDirty(wxCommandEvent& event);
  // Separate from OnMiscDirty only because EVT_SPINCTRL needs a handler that takes a wxSpinEvent;
  // it passes the event on.
  void OnMiscDirtySpinEvent(wxSpinEvent& event);
  void OnSaveMisc(wxCommandEvent& event);
  void OnApplyMisc(wxCommandEvent& event);

  void OnFiltersDirty(wxCommandEvent& event);
  void OnSaveFilters(wxCommandEvent& event);
  void OnApplyFilters(wxCommandEvent& event);

  void OnCodecPrefer(wxCommandEvent& event);
  void OnCodecAllow(wxCommandEvent& event);
  void OnSpeexTune(wxCommandEvent& event);
  void OnSpeexTuneSpinEvent(wxSpinEvent& event);
  void OnSaveCodecs(wxCommandEvent& event);
  void OnApplyCodecs(wxCommandEvent& event);

  void OnClosePage(wxCommandEvent& event);

 private:
  void FillAudioPages();
  // One Prefer radio and one Allow box for every codec row; a row the
  // layout lacks gets its pair added beside the others.
  void BindCodecRows();
  void EnableSpeexTuning(bool on);
  // The page's rows from its controls into a copy of the current settings,
  // committed (Save writes and applies, Apply applies).
  void CommitAudioPage(settings::Page page, prefs::Commit how);
  void CommitAudio(prefs::Commit how);
  void CommitCallerID(prefs::Commit how);
  void CommitMisc(prefs::Commit how);
  codecs::Flags PreferSelected() const;
  codecs::Flags AllowChecked() const;

  wxNotebook* PrefsNotebook = nullptr;

  wxTextCtrl* RingTone = nullptr;
  wxTextCtrl* RingBack = nullptr;
  wxTextCtrl* Intercom = nullptr;
  // Default-constructed at first and assigned in the constructor once the page's three buttons
  // exist. The page's handlers report edits, saves and applies to it.
  PageButtons audioButtons;

  wxTextCtrl* Name = nullptr;
  wxTextCtrl* Number = nullptr;
  PageButtons callerIDButtons;

  wxComboBox* UseSkin = nullptr;
  wxChoice* DefaultAccount = nullptr;
  wxTextCtrl* IntercomPass = nullptr;
  wxSpinCtrl* nCalls = nullptr;
  wxCheckBox* AcceptDirectCalls = nullptr;
  PageButtons miscButtons;

  PageButtons filtersButtons;

  // One per row of the codec table's page rows, in order.
  std::vector<wxRadioButton*> Prefer;
  std::vector<wxCheckBox*> Allow;
  wxCheckBox* SPXTune = nullptr;
  wxCheckBox* SPXEnhance = nullptr;
  wxSpinCtrl* SPXQuality = nullptr;
  wxSpinCtrl* SPXBitrate = nullptr;
  wxSpinCtrl* SPXABR = nullptr;
  wxCheckBox* SPXVBR = nullptr;
  wxSpinCtrl* SPXComplexity = nullptr;
  PageButtons codecsButtons;

  int preferred = 0;

  wxDECLARE_EVENT_TABLE();
};
