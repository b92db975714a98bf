#include "audio/DevicesDialog.h"

#include <wx/fileconf.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include <memory>

#include "app/EngineNotices.h"
#include "app/Meter.h"
#include "app/Utf8.h"
#include "audio/SoundCheck.h"
#include "calls/StatusNotice.h"
#include "dialogs/DialogLayout.h"
#include "dialogs/FitToContents.h"
#include "iaxc.h"

wxBEGIN_EVENT_TABLE(DevicesDialog, wxDialog)
  EVT_CHOICE(XRCID("InputDevice"), DevicesDialog::OnDirty)
  EVT_CHOICE(XRCID("OutputDevice"), DevicesDialog::OnDirty)
  EVT_CHOICE(XRCID("SpeakerInputDevice"), DevicesDialog::OnDirty)
  EVT_CHOICE(XRCID("SpeakerOutputDevice"), DevicesDialog::OnDirty)
  EVT_CHOICE(XRCID("RingDevice"), DevicesDialog::OnDirty)
  EVT_CHECKBOX(XRCID("RingOnSpeaker"), DevicesDialog::OnDirty)
  EVT_BUTTON(XRCID("wxID_SAVE"), DevicesDialog::OnSave)
  EVT_BUTTON(XRCID("wxID_APPLY"), DevicesDialog::OnApply)
  EVT_BUTTON(XRCID("SpeakerTone"), DevicesDialog::OnSpeakerTone)
  EVT_BUTTON(XRCID("RingTone"), DevicesDialog::OnRingTone)
  EVT_BUTTON(XRCID("RecordBack"), DevicesDialog::OnRecordBack)
wxEND_EVENT_TABLE()

namespace {
// Set by the constructor and cleared by the destructor; null while no dialog is open.
DevicesDialog* openDialog = nullptr;
}  // namespace

DevicesDialog* DevicesDialog::Open() { return openDialog; }

DevicesDialog::~DevicesDialog() {
  // A dialog opened later has put itself here, and its entry must stay. Clearing comes before the
  // check ends, so Open() no longer gives out a dialog that is being destroyed.
  if (openDialog == this) openDialog = nullptr;
  check_.reset();  // the engine goes back to the program's devices
}

DevicesDialog::DevicesDialog(wxWindow* parent) {
  openDialog = this;
  LoadDialogLayout(this, parent, "Devices", "rc_devices.xrc",
                   {{"InputDevice", "wxChoice"},
                    {"OutputDevice", "wxChoice"},
                    {"SpeakerInputDevice", "wxChoice"},
                    {"SpeakerOutputDevice", "wxChoice"},
                    {"RingDevice", "wxChoice"},
                    {"RingOnSpeaker", "wxCheckBox"},
                    {"MicLevel", "wxGauge"},
                    {"SpeakerTone", "wxButton"},
                    {"RingTone", "wxButton"},
                    {"RecordBack", "wxButton"},
                    {"CheckStatus", "wxStaticText"},
                    {"wxID_SAVE", "wxButton"},
                    {"wxID_APPLY", "wxButton"},
                    {"wxID_CANCEL", "wxButton"}});
  InputDevice = XRCCTRL(*this, "InputDevice", wxChoice);
  OutputDevice = XRCCTRL(*this, "OutputDevice", wxChoice);
  SpeakerInputDevice = XRCCTRL(*this, "SpeakerInputDevice", wxChoice);
  SpeakerOutputDevice = XRCCTRL(*this, "SpeakerOutputDevice", wxChoice);
  RingDevice = XRCCTRL(*this, "RingDevice", wxChoice);
  RingOnSpeaker = XRCCTRL(*this, "RingOnSpeaker", wxCheckBox);
  SaveButton = XRCCTRL(*this, "wxID_SAVE", wxButton);
  ApplyButton = XRCCTRL(*this, "wxID_APPLY", wxButton);
  CancelButton = XRCCTRL(*this, "wxID_CANCEL", wxButton);
  MicLevel = XRCCTRL(*this, "MicLevel", wxGauge);
  CheckStatus = XRCCTRL(*this, "CheckStatus", wxStaticText);
  buttons = PageButtons(SaveButton, ApplyButton, CancelButton);

  // The lists must be filled before the check exists, because its first callback reads their
  // selections.
  GetAudioDevices();
  RingOnSpeaker->SetValue(prefs::Current().Flag(settings::RingOnSpeaker));
  check_ = std::make_unique<SoundCheck>(
      [this] {
        return SoundCheck::Devices{InputDevice->GetStringSelection(),
                                   OutputDevice->GetStringSelection(),
                                   RingDevice->GetStringSelection()};
      },
      [this](const wxString& text) {
        CheckStatus->SetLabel(text);
        if (wxWindow* record = FindWindow(XRCID("RecordBack")))
          record->Enable(!check_->Recording());
      });
  // A separate step from construction: the status callback goes through check_, which is null
  // until the assignment above is complete.
  check_->Begin();
  ShowSoundLatency();
  FitToContents(this);
}

void DevicesDialog::ShowMicLevel(float levelDb) {
  const int value = MeterValue(levelDb);
  // Levels that map to the value already shown leave the gauge alone, which spares needless
  // repaints.
  if (MicLevel->GetValue() != value) MicLevel->SetValue(value);
}

void DevicesDialog::OnSpeakerTone(wxCommandEvent&) { check_->PlayTone(0); }
void DevicesDialog::OnRingTone(wxCommandEvent&) { check_->PlayTone(1); }
void DevicesDialog::OnRecordBack(wxCommandEvent&) { check_->RecordAndPlay(); }

// What the last call's sound took through the sound server, as the engine
// told it, above the buttons; nothing before a call.
void DevicesDialog::ShowSoundLatency() {
  const wxString latency = calls::LastSoundLatency();
  wxSizer* sizer = GetSizer();
  if (latency.empty() || !sizer || sizer->GetItemCount() == 0) return;
  auto* text = new wxStaticText(this, wxXmlResource::GetXRCID("SoundLatency"),
                                TranslateEngineNotice(latency), wxDefaultPosition, wxDefaultSize, 0,
                                "SoundLatency");
  // Inserted before the sizer's last item. The empty sizer was ruled out above, as the count less
  // one would wrap around.
  sizer->Insert(sizer->GetItemCount() - 1, text, 0, wxALL, 5);
}

void DevicesDialog::FillChoices(int* input, int* output, int* ring) {
  iaxc_audio_device* devices = nullptr;
  int count = 0;
  *input = *output = *ring = -1;
  // On failure the count is zero, so the lists end up empty instead of keeping devices that may be
  // gone.
  if (iaxc_audio_devices_get(&devices, &count, input, output, ring) != 0 || !devices) count = 0;
  for (wxChoice* c :
       {InputDevice, OutputDevice, SpeakerInputDevice, SpeakerOutputDevice, RingDevice})
    c->Clear();
  // An empty name afterwards means that the engine has no current device of that kind in the list.
  currentNames[0].clear();
  currentNames[1].clear();
  currentNames[2].clear();
  for (int i = 0; i < count; ++i) {
    // The same cleaned text goes into the lists and currentNames, so a current device can be found
    // again by its name.
    const wxString name = utf8::OneLine(utf8::Decode(devices[i].name));
    const long caps = devices[i].capabilities;
    if (caps & IAXC_AD_INPUT) {
      InputDevice->Append(name);
      SpeakerInputDevice->Append(name);
    }
    if (caps & IAXC_AD_OUTPUT) {
      OutputDevice->Append(name);
      SpeakerOutputDevice->Append(name);
    }
    if (caps & IAXC_AD_RING) RingDevice->Append(name);
    // The engine's current devices.
    if (i == *input) currentNames[0] = name;
    if (i == *output) currentNames[1] = name;
    if (i == *ring) currentNames[2] = name;
  }
}

// This order is the row index used throughout: 0 and 1 are the normal pair, 2 the ring device, 3
// and 4 the speaker pair. RememberedRows() and the table in CurrentFor() must change with it.
std::array<wxChoice*, DevicesDialog::kChoices> DevicesDialog::Choices() const {
  return {InputDevice, OutputDevice, RingDevice, SpeakerInputDevice, SpeakerOutputDevice};
}

const std::array<const settings::Setting*, DevicesDialog::kChoices>&
DevicesDialog::RememberedRows() {
  static const std::array<const settings::Setting*, kChoices> rows = {
      &settings::InputDevice, &settings::OutputDevice, &settings::RingDevice,
      &settings::SpeakerInputDevice, &settings::SpeakerOutputDevice};
  return rows;
}

std::array<wxString, DevicesDialog::kChoices> DevicesDialog::Remembered() {
  std::array<wxString, kChoices> names;
  for (int i = 0; i < kChoices; ++i) names[i] = prefs::Current().Text(*RememberedRows()[i]);
  return names;
}

// Maps a row to the engine's input, output or ring device: row 3, the speaker input, gives kind 0
// and so the same name as row 0.
const wxString& DevicesDialog::CurrentFor(int i) const {
  // A speaker pair never chosen leaves the engine on its devices.
  static constexpr int kKind[kChoices] = {0, 1, 2, 0, 1};
  return currentNames[kKind[i]];
}

void DevicesDialog::GetAudioDevices() {
  int input, output, ring;
  FillChoices(&input, &output, &ring);
  // Read once before the loop, so the values set for this run below do not alter the test for a
  // later row.
  const auto remembered = Remembered();
  for (int i = 0; i < kChoices; ++i) {
    // A normal pair never chosen becomes the engine's.
    if (Show(i, wxString()) && i < 2 && remembered[i].empty()) {
      // Only this one row is filled in and handed on; the engine's device is taken for this run
      // and not written here as the user's choice.
      Preferences engines;
      engines.Set(*RememberedRows()[i], CurrentFor(i));
      prefs::SetForRun(*RememberedRows()[i], engines);
    }
  }
  NoteStandIns();
}

// Returns true only when the engine's current device was selected for want of a pick or a
// remembered one. False covers both a match on those two and no match at all, which leaves the row
// without a new selection.
bool DevicesDialog::Show(int i, const wxString& picked) {
  // The user's pick, else the remembered device where it is plugged in (in
  // speaker mode the engine uses the other pair), else what the engine would
  // use; the first entry of a name is the one shown.
  wxChoice* const choice = Choices()[i];
  const wxString remembered = Remembered()[i];
  if (!picked.empty() && choice->SetStringSelection(picked)) return false;
  if (!remembered.empty() && choice->SetStringSelection(remembered)) return false;
  return !CurrentFor(i).empty() && choice->SetStringSelection(CurrentFor(i));
}

void DevicesDialog::NoteStandIns() {
  const auto choices = Choices();
  const auto remembered = Remembered();
  for (int i = 0; i < kChoices; ++i) {
    // An unplugged device is still remembered but absent from the list, so whatever the row shows
    // stands in for it.
    const bool missing =
        !remembered[i].empty() && choices[i]->FindString(remembered[i], true) == wxNOT_FOUND;
    // Rows 3 and 4 are the speaker pair: with nothing remembered they show the engine's device,
    // and the flag keeps that from being stored as a choice.
    const bool neverChosen = i >= 3 && remembered[i].empty();
    standIn[i] = !userPicked[i] && (missing || neverChosen);
  }
}

void DevicesDialog::RefreshDevices() {
  const auto choices = Choices();
  // Taken before FillChoices, which clears the lists and their selections with them.
  wxString picked[kChoices];
  for (int i = 0; i < kChoices; ++i)
    if (userPicked[i]) picked[i] = choices[i]->GetStringSelection();
  int input, output, ring;
  FillChoices(&input, &output, &ring);
  // The result is not needed here: taking over the engine's devices as the normal pair happens
  // once, when the dialog opens.
  for (int i = 0; i < kChoices; ++i) Show(i, picked[i]);
  NoteStandIns();
}

void DevicesDialog::OnDirty(wxCommandEvent& event) {
  const auto choices = Choices();
  // Selecting in code raises no choice event, so a row is marked only by the user. The
  // ring-on-speaker box also comes here, matches no row and just marks the page as changed.
  for (int i = 0; i < kChoices; ++i)
    if (event.GetEventObject() == choices[i]) {
      userPicked[i] = true;
      standIn[i] = false;
    }
  buttons.Changed();
  check_->ChoicesChanged();
}

void DevicesDialog::Commit(prefs::Commit how) {
  // A device shown only in place of a missing or never chosen one is not the
  // user's choice: the remembered one is used again once it is plugged in.
  Preferences edited = prefs::Current();
  const auto choices = Choices();
  for (int i = 0; i < kChoices; ++i)
    if (!standIn[i]) edited.Set(*RememberedRows()[i], choices[i]->GetStringSelection());
  // Cleared only after the selections are copied: from now on the picks are the remembered
  // devices, and a refresh finds them that way.
  for (bool& picked : userPicked) picked = false;
  edited.Set(settings::RingOnSpeaker, RingOnSpeaker->GetValue());
  // The engine gets the normal pair, whatever the speaker mode: the speaker
  // key switches back.
  prefs::CommitRows(edited, settings::PageRows(settings::Page::Devices), how);
  check_->Applied();
}

void DevicesDialog::OnApply(wxCommandEvent&) {
  Commit(prefs::Commit::Apply);
  buttons.Applied();
}

void DevicesDialog::OnSave(wxCommandEvent&) {
  Commit(prefs::Commit::Save);
  buttons.Applied();
  buttons.Saved();
}
