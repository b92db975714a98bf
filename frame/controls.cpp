// The handlers of the main window's controls and menu commands, and the
// timer's work.
#include <wx/button.h>
#include <wx/fileconf.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/tglbtn.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <memory>

#include "accounts/AccountsDialog.h"
#include "app/Preferences.h"
#include "app/SharedSettings.h"
#include "app/Subgroups.h"
#include "app/Utf8.h"
#include "audio/DevicesDialog.h"
#include "audio/PushToTalk.h"
#include "audio/SetAudioDevices.h"
#include "calls/Appearances.h"
#include "calls/CallCommands.h"
#include "calls/CallList.h"
#include "calls/RowState.h"
#include "calls/Transfer.h"
#include "desktop/DesktopSide.h"
#include "dial/Dial.h"
#include "dial/DialEntry.h"
#include "directory/DirectoryDialog.h"
#include "directory/OneTouchShown.h"
#include "frame/About.h"
#include "frame/AccountChoice.h"
#include "frame/ComboItems.h"
#include "frame/MyFrame.h"
#include "frame/ScreenReaderNames.h"
#include "history/CallLog.h"
#include "iaxc.h"
#include "prefs/PrefsDialog.h"

namespace {

constexpr int kTickMs = 100;
constexpr int kStatusClearTicks = 30;  // 31 ticks of 100 ms: about three seconds

wxString NameOf(const wxEvent& event) {
  const auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
  return window ? window->GetName() : wxString();
}

PhoneBookLookup PhoneBookOf(const wxFileConfig& config) {
  return [&config](const wxString& name) { return PhoneBookExtension(config, name); };
}

// ShowModal blocks until the user closes the dialog, so the dialog can live on the stack and is
// gone when this returns.
template <typename Dialog>
void ShowModalDialog(wxWindow* parent) {
  Dialog dialog(parent);
  dialog.ShowModal();
}

}  // namespace

void MyFrame::ShowDirectoryControls() {
  const auto config = SharedSettings();
  if (accountChoice) {
    FillAccountChoice(accountChoice, Subgroups(*config, "/Accounts"),
                      prefs::Current().Text(settings::DefaultAccount));
  }
  if (panel) {
    for (int n = 0; n < kOneTouchButtons; ++n) {
      if (wxWindow* button = panel->FindWindow(wxString::Format("%d", n))) {
        button->SetLabel(wxString());
        button->UnsetToolTip();
      }
    }
    for (const wxString& n : Subgroups(*config, "/OT")) {
      auto* button =
          OneTouchNumber(n) >= 0 ? dynamic_cast<wxControl*>(panel->FindWindow(n)) : nullptr;
      if (!button) continue;
      const wxString name = config->Read("/OT/" + n + "/Name", wxString());
      // A name is shown as written: "&" is no mnemonic here.
      // TRANSLATORS: a One Touch key without a name, "OT" and its number.
      button->SetLabelText(name.empty() ? wxString::Format(_("OT%s"), OneTouchShown(n)) : name);
      const wxString extension = config->Read("/OT/" + n + "/Extension", wxString());
      if (!extension.empty()) button->SetToolTip(extension);
    }
  }
  if (extensionCombo) {
    const wxString text = extensionCombo->GetValue();
    SetComboItems(extensionCombo, Subgroups(*config, "/PhoneBook"));
    extensionCombo->ChangeValue(text);
  }
  if (panel) NameForScreenReaders(*panel);  // One Touch names change with the entries
}

void MyFrame::ComeToFront() {
  Show();
  if (IsIconized()) Iconize(false);
  Raise();
}

void MyFrame::AnswerCall(int callNo) {
  if (calls) calls->Answer(callNo);
}

bool MyFrame::CallRingingIn() const { return calls && calls->CallToAnswer() >= 0; }

void MyFrame::DialExtension() {
  wxCommandEvent dial;
  OnDialDirect(dial);
}

void MyFrame::Tell(const wxString& title, const wxString& text) {
  SetStatusText(text, 0);
  if (desktop) desktop->Notifications().Tell(title, text);
}

void MyFrame::SetStatusText(const wxString& text, int number) {
  wxFrame::SetStatusText(text, number);
  if (number != 0) return;
  statusTicks = 0;
  KeepTimer();
}

void MyFrame::OnNotify() {
  if (++statusTicks > kStatusClearTicks) ShowRestingStatus();
  if (timer && !TimerHasWork()) timer->Stop();
}

// A message is due to be cleared while the field shows anything else than
// its resting text; a window resting with missed calls or Do Not Disturb
// wakes nobody.
bool MyFrame::TimerHasWork() const {
  const wxStatusBar* bar = GetStatusBar();
  return bar && bar->GetStatusText(0) != RestingStatus();
}

wxString MyFrame::RestingStatus() const {
  wxString text = desktop && desktop->Dnd() ? wxString(_("Do Not Disturb")) : wxString();
  const wxString missed = history::MissedText();
  if (!missed.empty()) text += (text.empty() ? wxString() : wxString(L" \u2013 ")) + missed;
  return text;
}

void MyFrame::ShowRestingStatus() {
  statusTicks = 0;
  if (GetStatusBar()) wxFrame::SetStatusText(RestingStatus(), 0);
}

void MyFrame::KeepTimer() {
  if (timer && !timer->IsRunning() && TimerHasWork()) timer->Start(kTickMs, wxTIMER_CONTINUOUS);
}

void MyFrame::OnPTTChange(wxCommandEvent& event) { talk->SetPushToTalk(event.IsChecked()); }
void MyFrame::OnSilenceChange(wxCommandEvent& event) { talk->SetSilence(event.IsChecked()); }
// The menu item and the layout's button are two views of one mute state.
void MyFrame::OnMuteChange(wxCommandEvent& event) {
  talk->SetMute(event.IsChecked());
  if (wxMenuBar* menus = GetMenuBar())
    if (wxMenuItem* item = menus->FindItem(XRCID("Mute"))) item->Check(talk->Muted());
  UpdateCallButtons();
}

void MyFrame::OnAccounts(wxCommandEvent&) { ShowModalDialog<AccountsDialog>(this); }
void MyFrame::OnPrefs(wxCommandEvent&) { ShowModalDialog<PrefsDialog>(this); }
void MyFrame::OnDevices(wxCommandEvent&) { ShowModalDialog<DevicesDialog>(this); }
void MyFrame::OnDirectory(wxCommandEvent&) { ShowModalDialog<DirectoryDialog>(this); }

// Goes through the close event like the window's own close button, but with true the event cannot
// be vetoed.
void MyFrame::OnExit(wxCommandEvent&) { Close(true); }

void MyFrame::OnAbout(wxCommandEvent&) { ShowAbout(this); }

void MyFrame::OnHelp(wxCommandEvent&) {
  if (helpController) helpController->DisplayContents();
}

void MyFrame::OnSize(wxSizeEvent& event) { event.Skip(); }
void MyFrame::OnClose(wxCloseEvent& event) {
  if (desktop && desktop->OnClose(event)) return;  // hidden in the tray
  event.Skip();
}

void MyFrame::OnOneTouch(wxCommandEvent& event) {
  const int n = OneTouchNumber(NameOf(event));
  if (n < 0) return;
  const auto config = SharedSettings();
  const wxString extension = config->Read(wxString::Format("/OT/%d/Extension", n), wxString());
  Dial(ResolveOneTouch(extension, PhoneBookOf(*config)));
}

void MyFrame::OnKeyPad(wxCommandEvent& event) {
  const char digit = KeypadDigit(NameOf(event));
  if (!digit) return;
  iaxc_send_dtmf(digit);
  SetStatusText(wxString::Format(_("DTMF %c"), digit), 0);
  // In a call the key is a tone only: left in the box, the next Enter would
  // dial it.
  if (calls::Appearances().Talking(iaxc_selected_call())) return;
  if (extensionCombo) extensionCombo->AppendText(wxString(digit));
}

void MyFrame::UpdateDialButton() {
  if (!panel || dialLabel_.empty()) return;
  wxWindow* dial = panel->FindWindow("Dial");
  if (!dial) return;
  const wxString label = calls && calls->CallToAnswer() >= 0 ? wxString(_("Answer")) : dialLabel_;
  if (dial->GetLabel() != label) dial->SetLabel(label);
}

void MyFrame::UpdateCallButtons() {
  UpdateDialButton();
  if (!panel) return;
  if (wxWindow* hold = panel->FindWindow("Hold")) {
    const int selected = iaxc_selected_call();
    const bool held = calls && (selected >= 0 ? calls->IsHeld(selected) : calls->HeldCall() >= 0);
    const wxString label = calls::HoldLabel(held);
    if (hold->GetLabel() != label) hold->SetLabel(label);
  }
  // A layout from disk may still have a plain button: it keeps its label.
  if (auto* speaker = dynamic_cast<wxToggleButton*>(panel->FindWindow("Speaker")))
    if (speaker->GetValue() != speakerMode) speaker->SetValue(speakerMode);
  auto* mute = dynamic_cast<wxToggleButton*>(panel->FindWindow("Mute"));
  if (mute && talk)
    if (mute->GetValue() != talk->Muted()) mute->SetValue(talk->Muted());
}

void MyFrame::OnDialDirect(wxCommandEvent& event) {
  // While a call rings, the Dial button (it reads "Answer") and Enter with
  // nothing typed answer it.
  const int ringing = calls ? calls->CallToAnswer() : -1;
  if (ringing >= 0 &&
      (NameOf(event) == "Dial" || !extensionCombo || extensionCombo->GetValue().empty())) {
    calls->Answer(ringing);
    return;
  }
  if (!extensionCombo) return;
  const wxString text = extensionCombo->GetValue();
  {
    const auto config = SharedSettings();
    Dial(ResolveDialEntry(text, PhoneBookOf(*config)));
  }
  extensionCombo->ChangeValue(wxString());
}

void MyFrame::OnTransfer(wxCommandEvent&) {
  const int call = iaxc_selected_call();
  if (call < 0) return;
  if (AskAndTransfer(this, call) && calls) calls->NoteTransfer(call);
}

void MyFrame::OnHoldKey(wxCommandEvent&) {
  const int call = iaxc_selected_call();
  if (call < 0) {
    // With no call selected Hold resumes the one on hold.
    if (const int held = calls ? calls->HeldCall() : -1; held >= 0) calls->SelectAppearance(held);
    return;
  }
  // A held call that is still selected is resumed; else the selected call
  // goes on hold. A leg of the conference leaves it and the engine hands the
  // selection to another leg, which plays on: Hold never silences the other
  // calls.
  if (calls && calls->IsHeld(call)) {
    iaxc_unquelch(call);
    return;
  }
  iaxc_quelch(call, 1);
  if (calls::InConference(call)) return;
  iaxc_select_call(-1);  // a held call neither sends nor hears
}

void MyFrame::OnSpeakerKey(wxCommandEvent&) {
  const Preferences& now = prefs::Current();
  speakerMode = !speakerMode;
  if (speakerMode)
    SetAudioDevices(now.Text(settings::SpeakerInputDevice), now.Text(settings::SpeakerOutputDevice),
                    now.Text(settings::RingDevice));
  else
    SetAudioDevices(now.Text(settings::InputDevice), now.Text(settings::OutputDevice),
                    now.Text(settings::RingDevice));
  UpdateCallButtons();
}

void MyFrame::OnHangup(wxCommandEvent&) {
  calls::NoteLocalEnd(iaxc_selected_call());
  iaxc_dump_call();
}

void MyFrame::OnAccountChoice(wxCommandEvent& event) {
  // For this run: the file keeps the default chosen in Preferences.
  Preferences one;
  one.Set(settings::DefaultAccount, event.GetString());
  prefs::SetForRun(settings::DefaultAccount, one);
}

// Turns a percentage into the engine's fraction: position 75 gives 0.75. The float divisor
// matters, as integer division would give 0 for everything below 100.
void MyFrame::OnOutputSlider(wxScrollEvent& event) {
  iaxc_output_level_set(event.GetPosition() / 100.0f);
}

void MyFrame::OnInputSlider(wxScrollEvent& event) {
  iaxc_input_level_set(event.GetPosition() / 100.0f);
}
