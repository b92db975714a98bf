// The main window: menu bar, two-field status bar and one exchangeable panel
// layout ("default", "compact", "logo" or "micro") built from XRC.
#pragma once

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/fileconf.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/html/helpctrl.h>
#include <wx/panel.h>
#include <wx/slider.h>
#include <wx/timer.h>

#include <memory>

#include "app/MainWindow.h"
#include "app/PreferenceRef.h"
#include "desktop/DesktopWindow.h"
#include "frame/RegistrationField.h"
#include "iaxc.h"

class CallList;
namespace calls {
struct TrackedCall;
}
class MyFrame;
class DesktopSide;
class PushToTalk;

class MyTimer : public wxTimer {
 public:
  explicit MyTimer(MyFrame* owner) : owner_(owner) {}
  void Notify() override;

 private:
  MyFrame* owner_;
};

class MyFrame : public wxFrame, public MainWindow, public DesktopWindow {
 public:
  explicit MyFrame(wxWindow* parent);
  ~MyFrame() override;

  // Layouts.
  void AddPanel(wxWindow* parent, const wxString& name);
  void RePanel(const wxString& name);
  void ShowDirectoryControls() override;
  // The Dial button reads "Answer" while a call rings in.
  void UpdateDialButton();
  // Dial as above, Hold reads "Resume" for a held call and Speaker shows
  // whether it is on.
  void UpdateCallButtons();

  // Audio settings to the engine.
  void ApplyFilters();
  void ApplyCodecs();
  // The IAXC_FORMAT_* bits the Allow settings allow.
  int AllowedFormats() const;

  // Engine events (posted with kEngineEventId).
  void HandleEvent(wxCommandEvent& event);
  int HandleIAXEvent(iaxc_event* e);
  int HandleStatusEvent(char* message);
  int HandleLevelEvent(float input, float output);
  int HandleNetstatEvent(const iaxc_ev_netstats& stats);
  // Fills in how a call ended and shows why a call of ours failed.
  void DescribeEnded(calls::TrackedCall& call);

  // Shown, out of the tray or the task bar, and raised.
  void ComeToFront() override;
  wxWindow* AsWindow() override { return this; }
  bool InSpeakerMode() const override { return speakerMode; }
  void ShowStatusText(const wxString& text) override { SetStatusText(text, 0); }
  void Tell(const wxString& title, const wxString& text) override;
  void UseSpeaker() override { speakerMode = true; }

  // What the desktop side and its keys need of the window.
  wxFrame& Frame() override { return *this; }
  wxString LayoutName() const override { return panel ? panel->GetName() : wxString(); }
  void AnswerCall(int callNo) override;
  wxComboBox* ExtensionBox() override { return extensionCombo; }
  bool CallRingingIn() const override;
  void DialExtension() override;

  // Field 0 is cleared about three seconds after the last text.
  void SetStatusText(const wxString& text, int number = 0) override;

  // Timer work, every 100 ms while there is some (a text to clear, tones to
  // let go of).
  void OnNotify();
  bool TimerHasWork() const;
  void KeepTimer();
  // What status field 0 shows when no message is due: Do Not Disturb and
  // the missed calls. Showing it starts no timer.
  wxString RestingStatus() const;
  void ShowRestingStatus() override;

  // Menu commands.
  void OnPTTChange(wxCommandEvent& event);
  void OnSilenceChange(wxCommandEvent& event);
  void OnAccounts(wxCommandEvent& event);
  void OnPrefs(wxCommandEvent& event);
  void OnDevices(wxCommandEvent& event);
  void OnDirectory(wxCommandEvent& event);
  void OnExit(wxCommandEvent& event);
  void OnAbout(wxCommandEvent& event);
  void OnHelp(wxCommandEvent& event);

  // Window and controls.
  void OnSize(wxSizeEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnOneTouch(wxCommandEvent& event);
  void OnKeyPad(wxCommandEvent& event);
  void OnDialDirect(wxCommandEvent& event);
  void OnTransfer(wxCommandEvent& event);
  void OnHoldKey(wxCommandEvent& event);
  void OnSpeakerKey(wxCommandEvent& event);
  void OnMuteChange(wxCommandEvent& event);
  void OnHangup(wxCommandEvent& event);
  void OnAccountChoice(wxCommandEvent& event);
  void OnOutputSlider(wxScrollEvent& event);
  void OnInputSlider(wxScrollEvent& event);

  // Controls of the current layout; null when the layout lacks them.
  wxGauge* inputGauge = nullptr;
  wxGauge* outputGauge = nullptr;
  wxSlider* inputSlider = nullptr;
  wxSlider* outputSlider = nullptr;
  wxChoice* accountChoice = nullptr;
  wxComboBox* extensionCombo = nullptr;
  CallList* calls = nullptr;
  std::unique_ptr<wxHtmlHelpController> helpController;
  PreferenceRef<bool> ringOnSpeaker{settings::RingOnSpeaker};
  bool speakerMode = false;

  // Audio settings, named after their settings keys: each reads and sets the
  // current preferences (app/Preferences.h); the codecs' Allow settings are
  // the codec table's (app/CodecTable.h).
  PreferenceRef<bool> AGC{settings::AGC};
  PreferenceRef<bool> AAGC{settings::AAGC};
  PreferenceRef<bool> CN{settings::CN};
  PreferenceRef<bool> NoiseReduce{settings::NoiseReduce};
  PreferenceRef<bool> EchoCancel{settings::EchoCancel};
  CodecAllowRef AllowuLaw{IAXC_FORMAT_ULAW};
  CodecAllowRef AllowaLaw{IAXC_FORMAT_ALAW};
  CodecAllowRef AllowGSM{IAXC_FORMAT_GSM};
  CodecAllowRef AllowSpeex{IAXC_FORMAT_SPEEX};
  CodecAllowRef AllowiLBC{IAXC_FORMAT_ILBC};
  CodecAllowRef AllowG722{IAXC_FORMAT_G722};
  CodecAllowRef AllowSpeexWB{IAXC_FORMAT_SPEEX16};
  CodecAllowRef AllowOpus{IAXC_FORMAT_OPUS};
  PreferenceRef<int> Preferred{settings::Preferred};
  PreferenceRef<bool> SPXTune{settings::SPXTune};
  PreferenceRef<bool> SPXEnhance{settings::SPXEnhance};
  PreferenceRef<int> SPXQuality{settings::SPXQuality};
  PreferenceRef<int> SPXBitrate{settings::SPXBitrate};
  PreferenceRef<int> SPXABR{settings::SPXABR};
  PreferenceRef<bool> SPXVBR{settings::SPXVBR};
  PreferenceRef<int> SPXComplexity{settings::SPXComplexity};

  wxPanel* panel = nullptr;
  int statusTicks = 0;
  std::unique_ptr<MyTimer> timer;
  // The "PTT" and "Silence" menu items; it watches Ctrl itself.
  std::unique_ptr<PushToTalk> talk;
  // Notifications, the tray icon and Do Not Disturb.
  std::unique_ptr<DesktopSide> desktop;

 private:
  // The layout's own label of the Dial button.
  wxString dialLabel_;
  void ClearControlPointers();
  // The sliders of the current layout set to the levels that play.
  void ShowLevels();
  // What the window does when settings are committed.
  void FollowSettings(const Preferences& now, const prefs::Change& change);
  std::unique_ptr<prefs::Listening> settingsListener_;
  // Field 2: the default account's registration.
  void ShowRegistration();
  RegistrationField registration_;

  wxDECLARE_EVENT_TABLE();
};
