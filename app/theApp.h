// The application object: start-up, shutdown and the state that the whole
// program shares (main window, device names, caller ID, accounts).
#pragma once

#include <wx/app.h>
#include <wx/fileconf.h>
#include <wx/snglinst.h>
#include <wx/string.h>

#include <memory>

#include "app/PreferenceRef.h"
#include "app/Settings.h"

class MyFrame;

class theApp : public wxApp {
 public:
  theApp();
  bool OnInit() override;
  int OnRun() override;
  int OnExit() override;

  // Registers one account: "user:password@host" directly, or the name of a
  // group under /Accounts.
  void RegisterByName(wxString accountName);
  // The same, reading the account from `config` (start-up registers every
  // account from one reading of the file).
  void RegisterByName(const wxString& accountName, const wxConfigBase& config);
  // Loads one external XRC file from XRCDirectory, ./rc or the home directory.
  void load_xrc_resource(const wxString& file);
  void load_xrc_resource(const wxString& file, const wxConfigBase& config);
  // A fresh settings object over the user's file; destroying it commits any
  // change (OpenSettings() in app/Settings.h).
  static std::unique_ptr<wxFileConfig> getConfig();
  // The three tones (audio/Tones.h) from their files (a missing or empty
  // one keeps the synthesised tone).
  void LoadTones();

  // The engine follows every committed change of the settings from the
  // start, the tones and the link handling too.
  std::unique_ptr<prefs::Listening> engineSettings;
  std::unique_ptr<prefs::Listening> appSettings;

  // The main window (app/MainWindow.h keeps it for the other parts).
  class FrameRef {
   public:
    operator MyFrame*() const;  // NOLINT: reads as the window it names
    MyFrame* operator->() const { return *this; }
    FrameRef& operator=(MyFrame* window);
  } frame;
  // Settings, named after their keys: each reads and sets the current
  // preferences (app/Preferences.h) for this run.
  PreferenceRef<wxString> ringToneFile{settings::RingTone};
  PreferenceRef<wxString> ringBackFile{settings::RingBack};
  PreferenceRef<wxString> intercomFile{settings::Intercom};
  PreferenceRef<wxString> inputDevice{settings::InputDevice};
  PreferenceRef<wxString> outputDevice{settings::OutputDevice};
  PreferenceRef<wxString> speakerInputDevice{settings::SpeakerInputDevice};
  PreferenceRef<wxString> speakerOutputDevice{settings::SpeakerOutputDevice};
  PreferenceRef<wxString> ringDevice{settings::RingDevice};
  PreferenceRef<int> nCalls{settings::nCalls};
  PreferenceRef<wxString> callerName{settings::Name};
  PreferenceRef<wxString> callerNumber{settings::Number};
  PreferenceRef<wxString> defaultAccount{settings::DefaultAccount};
  std::unique_ptr<wxSingleInstanceChecker> instanceChecker;
  // This start handed its command line to the running Kalvane.
  bool handedOver = false;

 private:
  // The steps of OnInit, in order.
  bool HandOverOrRefuseSecond();
  void LoadResources(const wxConfigBase& config);
  void InitTones();
  void ReadSettings(const wxFileConfig& config);
  void StartEngine(const wxConfigBase& config);
  void BuildMainWindow();
  void WelcomeNewUser();
  void ShowMainWindow();
  void HandSettingsToEngine();
  void RegisterAccounts(const wxFileConfig& config);
  void StartLinks();
};

wxDECLARE_APP(theApp);

// Sends the caller ID (name, number) to the engine for later calls.
void SetCallerID(wxString name, wxString number);
