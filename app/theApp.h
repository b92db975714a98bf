// The application object: start-up, shutdown and the state that the whole
// program shares (main window, tones, device names, caller ID, accounts).
#pragma once

#include <wx/app.h>
#include <wx/fileconf.h>
#include <wx/snglinst.h>
#include <wx/string.h>

#include <memory>

#include "audio/Ringer.h"

class MyFrame;

class theApp : public wxApp {
 public:
  bool OnInit() override;
  int OnRun() override;
  int OnExit() override;

  // Registers one account: "user:password@host" directly, or the name of a
  // group under /Accounts.
  void RegisterByName(wxString accountName);
  // The same, reading the account from `config` (start-up registers every
  // account from one reading of the file).
  void RegisterByName(const wxString& accountName, wxConfigBase& config);
  // Loads one external XRC file from XRCDirectory, ./rc or the home directory.
  void load_xrc_resource(const wxString& file);
  void load_xrc_resource(const wxString& file, wxConfigBase& config);
  // A fresh settings object over the user's file; the caller owns it and
  // destroying it commits any change.
  static wxFileConfig* getConfig();
  // The three tones from their files (a missing or empty one keeps the
  // synthesised tone).
  void LoadTones();

  MyFrame* frame = nullptr;
  Ringer ringTone;
  Ringer ringBack;
  Ringer intercom;
  Ringer callerRingTone;
  wxString ringToneFile;
  wxString ringBackFile;
  wxString intercomFile;
  wxString callerRingToneFile;
  wxString inputDevice;
  wxString outputDevice;
  wxString speakerInputDevice;
  wxString speakerOutputDevice;
  wxString ringDevice;
  int nCalls = 0;
  wxString callerName;
  wxString callerNumber;
  wxString defaultAccount;
  std::unique_ptr<wxSingleInstanceChecker> instanceChecker;
  // This start handed its command line to the running Kalvane.
  bool handedOver = false;
};

wxDECLARE_APP(theApp);

// Sends the caller ID (name, number) to the engine for later calls.
void SetCallerID(wxString name, wxString number);
