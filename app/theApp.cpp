#include "app/theApp.h"

#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include "accounts/AddAccountDialog.h"
#include "app/AccountText.h"
#include "app/AtomicFile.h"
#include "app/Bridge.h"
#include "app/EngineText.h"
#include "app/Language.h"
#include "app/LocalPort.h"
#include "app/Settings.h"
#include "app/SharedSettings.h"
#include "app/StartupNotices.h"
#include "app/Subgroups.h"
#include "app/Utf8.h"
#include "audio/SetAudioDevices.h"
#include "frame/MyFrame.h"
#include "history/CallLog.h"
#include "iaxc.h"
#include "link/Links.h"
#include "rc/xrc_res.h"

// The program's main() lives in app/main.cpp; tests create the object the
// same way without it.
wxIMPLEMENT_APP_NO_MAIN(theApp);

namespace {

// Call appearances the program supports (the preferences accept 1 to 99).
int ClampCallCount(long n) {
  if (n < 1) return 1;
  if (n > 99) return 99;
  return static_cast<int>(n);
}

}  // namespace

wxFileConfig* theApp::getConfig() { return OpenSettings().release(); }

void theApp::LoadTones() {
  ringTone.LoadTone(ringToneFile, kRingRepeat);
  ringBack.LoadTone(ringBackFile, kRingRepeat);
  intercom.LoadTone(intercomFile, kIntercomRepeat);
}

bool theApp::OnInit() {
  // Problems found while starting are told once the window is up and the
  // accounts are registering.
  StartupNotices notices;
  const auto config = SharedSettings();
  ApplyLanguageSetting(*config);  // before any window or message

  instanceChecker = std::make_unique<wxSingleInstanceChecker>("kalvane.lock", wxEmptyString);
  if (instanceChecker->IsAnotherRunning()) {
    wxString why;
    if (argc > 1 && links::HandToRunning(argv[1], &why)) {
      handedOver = true;  // the running Kalvane dials; OnRun ends at once
      return true;
    }
    wxString message = _("Another instance is already running.");
    if (argc > 1) message << "\n" << wxString::Format(_("It did not dial %s: %s."), argv[1], why);
    wxMessageBox(message, _("Startup Error"), wxOK | wxICON_INFORMATION, nullptr);
    return false;
  }

  // A save killed half-way leaves its temporary beside the file it replaces.
  for (const wxString& file :
       {SettingsFile::UserFilePath(), SettingsFile::BackupFilePath(), history::FilePath()})
    RemoveStaleTemporaries(std::string(file.fn_str()));

  config->SetPath("/Prefs");

  wxXmlResource::Get()->InitAllHandlers();
  for (const char* file : {"preferences.xrc", "frame.xrc", "menubar.xrc", "panel.xrc", "prefs.xrc",
                           "directory.xrc", "devices.xrc", "history.xrc"}) {
    load_xrc_resource(file, *config);
  }
  InitXmlResource();

  ringTone.Init(880, 960, 16000, 48000, kRingRepeat);
  ringBack.Init(440, 480, 16000, 48000, kRingRepeat);
  intercom.Init(440, 960, 6000, 6000, kIntercomRepeat);

  nCalls = ClampCallCount(config->Read("/Prefs/nCalls", 2L));

  defaultAccount = config->Read("/Prefs/DefaultAccount", "");
  ringToneFile = config->Read("/Prefs/RingTone", "");
  ringBackFile = config->Read("/Prefs/RingBack", "");
  intercomFile = config->Read("/Prefs/Intercom", "");

  LoadTones();

  if (defaultAccount.empty()) {
    // The last account in enumeration order serves when none is chosen.
    for (const wxString& name : Subgroups(*config, "/Accounts")) defaultAccount = name;
  }

  // Off unless the user chose it: anyone on the network could ring otherwise.
  iaxc_set_accept_direct_calls(config->Read("/Prefs/AcceptDirectCalls", 0L) != 0 ? 1 : 0);
  const LocalPortSetting localPort = ReadLocalPort(*config);
  if (!localPort.problem.empty()) wxLogWarning("%s", localPort.problem);
  // Unset, the engine's own choice (4569) stands.
  if (localPort.stored) iaxc_set_preferred_source_udp_port(static_cast<int>(localPort.port));
  if (iaxc_initialize(IAXC_AUDIO_SOUNDCARD, nCalls) != 0) {
    wxLogError(_("Couldn't Initialize IAX Client "));
  } else if (localPort.stored) {
    // A port chosen on purpose (a firewall opens only it): say loudly when
    // another one is in use. The engine's own notice reaches the status bar.
    const wxString notice = PortFallbackNotice(localPort.port, iaxc_local_udp_port());
    if (!notice.empty()) wxLogWarning("%s", notice);
  }

  frame = new MyFrame(nullptr);

  // Events flow before any account can register: the welcome dialog
  // registers on Save, and a server's call token is stale after some
  // seconds, so its answer must be read at once, not when the dialog closes.
  iaxc_set_event_callback(on_callback);
  iaxc_start_processing_thread();

  if (defaultAccount.empty()) {
    AddAccountDialog welcome(frame, wxEmptyString);
    welcome.MakeWelcome();
    welcome.ShowModal();
  }

  SetTopWindow(frame);
  frame->Show(true);

  SetAudioDevices(inputDevice, outputDevice, ringDevice);

  iaxc_set_silence_threshold(-99.0f);

  callerName = config->Read("/Prefs/Name", "Kalvane User");
  callerNumber = config->Read("/Prefs/Number", "700000000");
  SetCallerID(callerName, callerNumber);

  for (const wxString& account : Subgroups(*config, "/Accounts")) RegisterByName(account, *config);

  links::StartListening();
  if (argc > 1) links::DialArgument(wxString::Format("%s", argv[1]));

  history::Current();  // a damaged or unusable history is found now and told with the rest
  notices.Release();
  return true;
}

int theApp::OnRun() { return handedOver ? 0 : wxApp::OnRun(); }

int theApp::OnExit() {
  links::StopListening();
  // The engine stops while the toolkit still runs: no event is posted into
  // a toolkit being torn down, and the hangups go out before the process
  // ends (the shutdown is bounded, so exit never hangs on the engine).
  iaxc_set_event_callback(nullptr);
  iaxc_shutdown();
  instanceChecker.reset();  // releases the lock file
  wxApp::OnExit();
  return 0;
}

void theApp::RegisterByName(wxString accountName) {
  if (accountName.empty()) return;
  std::unique_ptr<wxFileConfig> config(getConfig());
  RegisterByName(accountName, *config);
}

void theApp::RegisterByName(const wxString& accountName, wxConfigBase& config) {
  if (accountName.empty()) return;

  char user[256];
  char pass[256];
  char host[256];
  const std::vector<wxString> tokens = SplitAccountText(accountName);
  if (tokens.size() == 3) {
    CopyEngineText(user, tokens[0]);
    CopyEngineText(pass, tokens[1]);
    CopyEngineText(host, tokens[2]);
  } else {
    char group[256];
    CopyEngineText(group, "/Accounts/" + accountName);
    const wxString path = utf8::Decode(group);
    if (!config.HasGroup(path)) {
      if (frame && frame->GetStatusBar()) frame->SetStatusText(_("Register format error"), 0);
      return;
    }
    CopyEngineText(user, config.Read(path + "/Username", ""));
    CopyEngineText(pass, config.Read(path + "/Password", ""));
    CopyEngineText(host, config.Read(path + "/Host", ""));
    RegisterAccount(accountName, user, pass, host, ReadAccountSecurity(config, path));
    return;
  }
  RegisterAccount(accountName, user, pass, host, AccountSecurity{});
}

void theApp::load_xrc_resource(const wxString& file) {
  std::unique_ptr<wxFileConfig> config(getConfig());
  load_xrc_resource(file, *config);
}

void theApp::load_xrc_resource(const wxString& file, wxConfigBase& config) {
  wxXmlResource* res = wxXmlResource::Get();
  if (config.Exists("/Prefs/XRCDirectory")) {
    const wxString path = config.Read("/Prefs/XRCDirectory", "") + "/" + file;
    if (wxFileExists(path)) {
      res->Load(path);
      return;
    }
  }
  const wxString inWorkingDir = wxGetCwd() + "/rc/" + file;
  if (wxFileExists(inWorkingDir)) {
    res->Load(inWorkingDir);
    return;
  }
  const wxString inHome = wxGetHomeDir() + "/" + file;
  if (wxFileExists(inHome)) res->Load(inHome);
}

void SetCallerID(wxString name, wxString number) {
  iaxc_set_callerid(EngineText(name).c_str(), EngineText(number).c_str());
}
