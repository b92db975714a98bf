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
#include "app/EngineSettings.h"
#include "app/EngineText.h"
#include "app/Language.h"
#include "app/LocalPort.h"
#include "app/Settings.h"
#include "app/SharedSettings.h"
#include "app/StartupNotices.h"
#include "app/Subgroups.h"
#include "app/Utf8.h"
#include "audio/SetAudioDevices.h"
#include "audio/Tones.h"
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
  // The bounds are tested before the cast, so a huge long cannot overflow the int: 0 gives 1, 250
  // gives 99.
  if (n < 1) return 1;
  if (n > 99) return 99;
  return static_cast<int>(n);
}

}  // namespace

theApp::theApp()
    : engineSettings(engine_settings::Listen()),
      appSettings(std::make_unique<prefs::Listening>(
          [this](const Preferences& now, const prefs::Change& change) {
            if (change.HasPage(settings::Page::Audio)) LoadTones();
            if (change.Has(settings::AskBeforeLinks))
              links::SetAskBeforeDialling(now.Flag(settings::AskBeforeLinks));
          })) {}

theApp::FrameRef::operator MyFrame*() const { return dynamic_cast<MyFrame*>(TheMainWindow()); }

theApp::FrameRef& theApp::FrameRef::operator=(MyFrame* window) {
  SetMainWindow(window);
  return *this;
}

std::unique_ptr<wxFileConfig> theApp::getConfig() { return OpenSettings(); }

void theApp::LoadTones() { Tones().Load(ringToneFile, ringBackFile, intercomFile); }

bool theApp::OnInit() {
  // Problems found while starting are told once the window is up and the
  // accounts are registering.
  StartupNotices notices;
  ApplyLanguageSetting(*SharedSettings());  // before any window or message
  if (!HandOverOrRefuseSecond()) return false;
  if (handedOver) return true;  // the running Kalvane dials; OnRun ends at once

  // A save killed half-way leaves its temporary beside the file it replaces.
  for (const wxString& file :
       {SettingsFile::UserFilePath(), SettingsFile::BackupFilePath(), history::FilePath()})
    RemoveStaleTemporaries(std::string(file.fn_str()));

  const auto config = SharedSettings();
  LoadResources(*config);
  InitTones();
  ReadSettings(*config);
  StartEngine(*config);
  BuildMainWindow();
  WelcomeNewUser();
  ShowMainWindow();
  HandSettingsToEngine();
  RegisterAccounts(*config);
  StartLinks();

  history::Current();  // a damaged or unusable history is found now and told with the rest
  notices.Release();
  return true;
}

bool theApp::HandOverOrRefuseSecond() {
  instanceChecker = std::make_unique<wxSingleInstanceChecker>("kalvane.lock", wxEmptyString);
  if (!instanceChecker->IsAnotherRunning()) return true;
  wxString why;
  if (argc > 1 && links::HandToRunning(argv[1], &why)) {
    handedOver = true;
    return true;
  }
  wxString message = _("Another instance is already running.");
  if (argc > 1) message << "\n" << wxString::Format(_("It did not dial %s: %s."), argv[1], why);
  wxMessageBox(message, _("Startup Error"), wxOK | wxICON_INFORMATION, nullptr);
  return false;
}

void theApp::LoadResources(const wxConfigBase& config) {
  wxXmlResource::Get()->InitAllHandlers();
  for (const char* file : {"preferences.xrc", "frame.xrc", "menubar.xrc", "panel.xrc", "prefs.xrc",
                           "directory.xrc", "devices.xrc", "history.xrc"}) {
    load_xrc_resource(file, config);
  }
  InitXmlResource();
}

void theApp::InitTones() { Tones().Synthesise(); }

// Every setting, the device names among them, before the window is built.
void theApp::ReadSettings(const wxFileConfig& config) {
  prefs::Load();
  nCalls = ClampCallCount(nCalls);
  LoadTones();
  if (defaultAccount.empty()) {
    // The last account in enumeration order serves when none is chosen.
    wxString last;
    for (const wxString& name : Subgroups(config, "/Accounts")) last = name;
    defaultAccount = last;
  }
}

void theApp::StartEngine(const wxConfigBase& config) {
  engine_settings::ApplyDirectCalls(prefs::Current());
  const LocalPortSetting localPort = ReadLocalPort(config);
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
}

void theApp::BuildMainWindow() {
  frame = new MyFrame(nullptr);
  // Events flow before any account can register: the welcome dialog
  // registers on Save, and a server's call token is stale after some
  // seconds, so its answer must be read at once, not when the dialog closes.
  iaxc_set_event_callback(on_callback);
  iaxc_start_processing_thread();
}

void theApp::WelcomeNewUser() {
  if (!defaultAccount.empty()) return;
  AddAccountDialog welcome(frame, wxEmptyString);
  welcome.MakeWelcome();
  welcome.ShowModal();
}

void theApp::ShowMainWindow() {
  SetTopWindow(frame);
  frame->Show(true);
}

void theApp::HandSettingsToEngine() {
  engine_settings::ApplyDevices(prefs::Current());
  iaxc_set_silence_threshold(-99.0f);
  engine_settings::ApplyCallerID(prefs::Current());
}

void theApp::RegisterAccounts(const wxFileConfig& config) {
  for (const wxString& account : Subgroups(config, "/Accounts")) RegisterByName(account, config);
}

void theApp::StartLinks() {
  links::StartListening();
  if (argc > 1) links::DialArgument(wxString::Format("%s", argv[1]));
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
  const auto config = OpenSettings();
  RegisterByName(accountName, *config);
}

void theApp::RegisterByName(const wxString& accountName, const wxConfigBase& config) {
  if (accountName.empty()) return;

  const std::vector<wxString> tokens = SplitAccountText(accountName);
  if (tokens.size() == 3) {
    RegisterAccount(accountName, EngineText(tokens[0]).c_str(), EngineText(tokens[1]).c_str(),
                    EngineText(tokens[2]).c_str(), AccountSecurity{});
    return;
  }
  // The group's path is held to the field limit as the engine's texts are.
  const wxString path = utf8::Decode(EngineText("/Accounts/" + accountName));
  if (!config.HasGroup(path)) {
    if (frame && frame->GetStatusBar()) frame->SetStatusText(_("Register format error"), 0);
    return;
  }
  RegisterAccount(accountName, EngineText(config.Read(path + "/Username", "")).c_str(),
                  EngineText(config.Read(path + "/Password", "")).c_str(),
                  EngineText(config.Read(path + "/Host", "")).c_str(),
                  ReadAccountSecurity(config, path));
}

void theApp::load_xrc_resource(const wxString& file) { load_xrc_resource(file, *SharedSettings()); }

void theApp::load_xrc_resource(const wxString& file, const wxConfigBase& config) {
  wxXmlResource* res = wxXmlResource::Get();
  const wxString key = wxString::FromUTF8(settings::XRCDirectory.Path());
  if (config.HasEntry(key)) {
    const wxString path = config.Read(key, "") + "/" + file;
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
  Preferences callerID;
  callerID.Set(settings::Name, name);
  callerID.Set(settings::Number, number);
  engine_settings::ApplyCallerID(callerID);
}
