#include "frame/MyFrame.h"

#include <wx/filesys.h>
#include <wx/fs_zip.h>
#include <wx/image.h>
#include <wx/imagxpm.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/tglbtn.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cmath>

#include "app/Bridge.h"
#include "app/EngineSettings.h"
#include "audio/PushToTalk.h"
#include "calls/CallCommands.h"
#include "calls/CallList.h"
#include "calls/RowsForScreenReaders.h"
#include "desktop/DesktopSide.h"
#include "frame/HelpBook.h"
#include "frame/HelpIndex.h"
#include "frame/Readable.h"
#include "history/CallLog.h"
#include "rc/AppIcon.h"

wxBEGIN_EVENT_TABLE(MyFrame, wxFrame)
  EVT_MENU(kEngineEventId, MyFrame::HandleEvent)
  EVT_MENU(XRCID("PTT"), MyFrame::OnPTTChange)
  EVT_MENU(XRCID("Silence"), MyFrame::OnSilenceChange)
  EVT_MENU(XRCID("Mute"), MyFrame::OnMuteChange)
  EVT_TOGGLEBUTTON(XRCID("Mute"), MyFrame::OnMuteChange)
  EVT_MENU(XRCID("Accounts"), MyFrame::OnAccounts)
  EVT_MENU(XRCID("Prefs"), MyFrame::OnPrefs)
  EVT_MENU(XRCID("Devices"), MyFrame::OnDevices)
  EVT_MENU(XRCID("Directory"), MyFrame::OnDirectory)
  EVT_MENU(XRCID("Exit"), MyFrame::OnExit)
  EVT_MENU(XRCID("About"), MyFrame::OnAbout)
  EVT_MENU(XRCID("Help"), MyFrame::OnHelp)
  EVT_SIZE(MyFrame::OnSize)
  EVT_CLOSE(MyFrame::OnClose)
  EVT_BUTTON(XRCID("0"), MyFrame::OnOneTouch)
  EVT_BUTTON(XRCID("1"), MyFrame::OnOneTouch)
  EVT_BUTTON(XRCID("2"), MyFrame::OnOneTouch)
  EVT_BUTTON(XRCID("3"), MyFrame::OnOneTouch)
  EVT_BUTTON(XRCID("4"), MyFrame::OnOneTouch)
  EVT_BUTTON(XRCID("5"), MyFrame::OnOneTouch)
  EVT_BUTTON(XRCID("6"), MyFrame::OnOneTouch)
  EVT_BUTTON(XRCID("7"), MyFrame::OnOneTouch)
  EVT_BUTTON(XRCID("8"), MyFrame::OnOneTouch)
  EVT_BUTTON(XRCID("9"), MyFrame::OnOneTouch)
  EVT_BUTTON(XRCID("10"), MyFrame::OnOneTouch)
  EVT_BUTTON(XRCID("11"), MyFrame::OnOneTouch)
  EVT_BUTTON(XRCID("KP0"), MyFrame::OnKeyPad)
  EVT_BUTTON(XRCID("KP1"), MyFrame::OnKeyPad)
  EVT_BUTTON(XRCID("KP2"), MyFrame::OnKeyPad)
  EVT_BUTTON(XRCID("KP3"), MyFrame::OnKeyPad)
  EVT_BUTTON(XRCID("KP4"), MyFrame::OnKeyPad)
  EVT_BUTTON(XRCID("KP5"), MyFrame::OnKeyPad)
  EVT_BUTTON(XRCID("KP6"), MyFrame::OnKeyPad)
  EVT_BUTTON(XRCID("KP7"), MyFrame::OnKeyPad)
  EVT_BUTTON(XRCID("KP8"), MyFrame::OnKeyPad)
  EVT_BUTTON(XRCID("KP9"), MyFrame::OnKeyPad)
  EVT_BUTTON(XRCID("KPSTAR"), MyFrame::OnKeyPad)
  EVT_BUTTON(XRCID("KPPOUND"), MyFrame::OnKeyPad)
  EVT_BUTTON(XRCID("Dial"), MyFrame::OnDialDirect)
  EVT_BUTTON(XRCID("Transfer"), MyFrame::OnTransfer)
  EVT_BUTTON(XRCID("Hold"), MyFrame::OnHoldKey)
  EVT_BUTTON(XRCID("Speaker"), MyFrame::OnSpeakerKey)
  EVT_TOGGLEBUTTON(XRCID("Speaker"), MyFrame::OnSpeakerKey)
  EVT_BUTTON(XRCID("Hangup"), MyFrame::OnHangup)
  EVT_CHOICE(XRCID("Account"), MyFrame::OnAccountChoice)
  EVT_COMMAND_SCROLL(XRCID("OutputSlider"), MyFrame::OnOutputSlider)
  EVT_COMMAND_SCROLL(XRCID("InputSlider"), MyFrame::OnInputSlider)
  EVT_TEXT_ENTER(XRCID("Extension"), MyFrame::OnDialDirect)
wxEND_EVENT_TABLE()

void MyTimer::Notify() { owner_->OnNotify(); }

namespace {

// Slider positions (0 to 100) and the engine's levels (0 to 1).
float LevelFraction(long percent) {
  return static_cast<float>(std::clamp(percent, 0L, 100L)) / 100.0f;
}
int LevelPercent(float level) {
  return static_cast<int>(std::lround(std::clamp(level, 0.0f, 1.0f) * 100.0f));
}

// Image and file-system handlers are process-wide: add each one once.
void AddToolkitHandlers() {
  // The toolkit takes ownership of the handlers. wxImage is asked whether it has one already; for
  // the zip handler a static flag remembers it.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  static bool zipAdded = false;
  if (!zipAdded) {
    wxFileSystem::AddHandler(new wxZipFSHandler);
    zipAdded = true;
  }
}

}  // namespace

MyFrame::MyFrame(wxWindow* parent) {
  if (!wxXmlResource::Get()->LoadFrame(this, parent, "MyFrame")) {
    // Without the frame resource the window is still usable.
    Create(parent, wxID_ANY, _("Kalvane"));
  }
  if (wxMenuBar* menus = wxXmlResource::Get()->LoadMenuBar("main_menubar")) SetMenuBar(menus);
  // The task bar, the window list and Alt+Tab show it, for dialogs too.
  UseAppIconForEveryWindow();
  SetIcons(AppIcons());

  // Messages, push-to-talk and mute, the default account's registration.
  CreateStatusBar(3);
  FitStatusFields(*this);

  const Preferences& now = prefs::Current();

  // The logo of the "logo" layout is an XPM image, which the toolkit reads
  // only with its handler added.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_XPM)) wxImage::AddHandler(new wxXPMHandler);
  AddPanel(this, now.Text(settings::UseSkin));

  // The field shows its word in the user's language ("MUTE" and the others
  // are in the catalogue through FitStatusFields).
  talk = std::make_unique<PushToTalk>([this](const wxString& text) {
    SetStatusText(text.empty() ? text : wxGetTranslation(text), 1);
  });

  ApplyFilters();
  ApplyCodecs();
  speakerMode = false;

  // The saved level is what plays from the start, not only what the slider
  // shows. No built-in layout has a microphone slider: the microphone's
  // level is set only where one shows it.
  iaxc_output_level_set(LevelFraction(prefs::Current().Number(settings::OutputLevel)));
  if (inputSlider)
    iaxc_input_level_set(LevelFraction(prefs::Current().Number(settings::InputLevel)));
  ShowLevels();

  // Started when it has work: an idle window never wakes the program.
  timer = std::make_unique<MyTimer>(this);
  KeepTimer();

  AddToolkitHandlers();

  helpController = std::make_unique<wxHtmlHelpController>(wxHF_DEFAULT_STYLE, this);
  const wxString book = FindHelpBook("kalvane.htb");
  if (!book.empty() && helpController->AddBook(wxFileName(book)))
    TranslateHelpIndex(*helpController->GetHelpData());

  desktop = std::make_unique<DesktopSide>(*this);
  SetEngineEventTarget(this);
  history::AttachTo(*this);
  calls::AttachCommands(this);
  ShowRestingStatus();  // Do Not Disturb kept from before shows at once
  settingsListener_ = std::make_unique<prefs::Listening>(
      [this](const Preferences& current, const prefs::Change& change) {
        FollowSettings(current, change);
      });
}

void MyFrame::FollowSettings(const Preferences& now, const prefs::Change& change) {
  if (change.Has(settings::DefaultAccount)) {
    ShowDirectoryControls();
    ShowRegistration();
  }
  if (desktop) {
    if (change.Has(settings::Notifications))
      desktop->Notifications().SetEnabled(now.Flag(settings::Notifications));
    if (change.Has(settings::IntercomInDnd))
      desktop->SetIntercomInDnd(now.Flag(settings::IntercomInDnd));
  }
  // The layout is built again for a new skin or number of calls.
  if (change.Has(settings::UseSkin) || change.Has(settings::nCalls))
    RePanel(now.Text(settings::UseSkin));
}

MyFrame::~MyFrame() {
  settingsListener_.reset();
  SetEngineEventTarget(nullptr);
  desktop.reset();
  if (TheMainWindow() == this) SetMainWindow(nullptr);
  if (helpController) helpController->Quit();
  if (timer) timer->Stop();
  timer.reset();
  talk.reset();
  ClearControlPointers();
  if (panel) {
    panel->Destroy();
    panel = nullptr;
  }
}

void MyFrame::ClearControlPointers() {
  inputGauge = nullptr;
  outputGauge = nullptr;
  inputSlider = nullptr;
  outputSlider = nullptr;
  accountChoice = nullptr;
  extensionCombo = nullptr;
  calls = nullptr;
  calls::SetWindowControls(nullptr, nullptr, nullptr);
}

void MyFrame::AddPanel(wxWindow* parent, const wxString& name) {
  wxXmlResource* res = wxXmlResource::Get();
  panel = res->LoadPanel(parent, name);
  if (!panel) panel = res->LoadPanel(parent, "default");
  if (!panel) {
    wxLogError(_("Can't Load Panel in frame"));
    ClearControlPointers();
    return;
  }

  // By name and checked class: an external layout may use a name for a
  // control of another kind, which then counts as absent.
  inputGauge = dynamic_cast<wxGauge*>(panel->FindWindow("Input"));
  outputGauge = dynamic_cast<wxGauge*>(panel->FindWindow("Output"));
  outputSlider = dynamic_cast<wxSlider*>(panel->FindWindow("OutputSlider"));
  inputSlider = dynamic_cast<wxSlider*>(panel->FindWindow("InputSlider"));
  accountChoice = dynamic_cast<wxChoice*>(panel->FindWindow("Account"));
  extensionCombo = dynamic_cast<wxComboBox*>(panel->FindWindow("Extension"));

  calls = new CallList(panel, static_cast<int>(prefs::Current().Number(settings::nCalls)), wxID_ANY,
                       wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_HRULES);
  res->AttachUnknownControl("Calls", calls, panel);
  ExposeRowsToScreenReaders(*calls);
  calls::AttachContextMenu(*calls);

  ShowDirectoryControls();
  if (wxWindow* dial = panel->FindWindow("Dial")) dialLabel_ = dial->GetLabel();
  UpdateCallButtons();
  calls::SetWindowControls(panel, calls, [this](int row, bool conference) {
    if (calls) calls->ShowMarks(row, conference);
  });
  calls::UpdateCallButtons();

  GiveControlsTheirSize(panel);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(panel, 1, wxEXPAND, 0);
  parent->SetSizer(sizer);
  sizer->SetSizeHints(parent);
}

void MyFrame::RePanel(const wxString& name) {
  wxPanel* old = panel;
  ClearControlPointers();
  panel = nullptr;
  if (old) old->Destroy();
  AddPanel(this, name);
  ShowLevels();  // a new layout's sliders show what plays
  Layout();
}

void MyFrame::ShowLevels() {
  if (outputSlider) outputSlider->SetValue(LevelPercent(iaxc_output_level_get()));
  if (inputSlider) inputSlider->SetValue(LevelPercent(iaxc_input_level_get()));
}

void MyFrame::ApplyFilters() { engine_settings::ApplyFilters(prefs::Current()); }

int MyFrame::AllowedFormats() const { return prefs::Current().AllowedFormats(); }

void MyFrame::ApplyCodecs() { engine_settings::ApplyCodecs(prefs::Current()); }
