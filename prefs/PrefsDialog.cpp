/*
 * Runs the preferences dialog, in which each page is saved or applied by itself. The constructor
 * loads the layout, looks up the controls, fills them from the current settings and then marks the
 * pages unchanged. After that, an edit raises an event that marks its page as changed, and Save or
 * Apply copies the page's controls into a copy of the settings and commits just that page's rows.
 * Until then edits live in the controls alone, so closing the dialog drops them. The Filters and
 * Codecs handlers named in the event table belong to the same class but are kept with those pages'
 * code.
 */
#include "prefs/PrefsDialog.h"

#include <wx/fileconf.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <memory>

#include "app/FieldLimit.h"
#include "app/Language.h"
#include "app/Settings.h"
#include "app/SharedSettings.h"
#include "app/Subgroups.h"
#include "audio/ToneChooser.h"
#include "audio/Tones.h"
#include "dialogs/DialogLayout.h"
#include "dialogs/FieldLabels.h"
#include "dialogs/FitToContents.h"
#include "prefs/LocalPortOption.h"
#include "prefs/MiscOptions.h"

// Entries are matched by the control's name in the layout, so a renamed control silently loses its
// handler. LocalPort has two entries because typing in a spin control raises text events, while
// its arrows raise spin events.
wxBEGIN_EVENT_TABLE(PrefsDialog, wxDialog)
  EVT_BUTTON(XRCID("BrowseRingTone"), PrefsDialog::OnBrowse)
  EVT_BUTTON(XRCID("BrowseRingBack"), PrefsDialog::OnBrowse)
  EVT_BUTTON(XRCID("BrowseIntercom"), PrefsDialog::OnBrowse)
  EVT_BUTTON(XRCID("PreviewRingTone"), PrefsDialog::OnPreviewRingTone)
  EVT_BUTTON(XRCID("PreviewRingBack"), PrefsDialog::OnPreviewRingBack)
  EVT_BUTTON(XRCID("PreviewIntercom"), PrefsDialog::OnPreviewIntercom)
  EVT_TEXT(XRCID("RingTone"), PrefsDialog::OnAudioDirty)
  EVT_TEXT(XRCID("RingBack"), PrefsDialog::OnAudioDirty)
  EVT_TEXT(XRCID("Intercom"), PrefsDialog::OnAudioDirty)
  EVT_BUTTON(XRCID("SaveAudio"), PrefsDialog::OnSaveAudio)
  EVT_BUTTON(XRCID("ApplyAudio"), PrefsDialog::OnApplyAudio)

  EVT_TEXT(XRCID("Name"), PrefsDialog::OnCallerIDDirty)
  EVT_TEXT(XRCID("Number"), PrefsDialog::OnCallerIDDirty)
  EVT_BUTTON(XRCID("SaveCallerID"), PrefsDialog::OnSaveCallerID)
  EVT_BUTTON(XRCID("ApplyCallerID"), PrefsDialog::OnApplyCallerID)

  EVT_TEXT(XRCID("UseSkin"), PrefsDialog::OnMiscDirty)
  EVT_COMBOBOX(XRCID("UseSkin"), PrefsDialog::OnMiscDirty)
  EVT_CHOICE(XRCID("DefaultAccount"), PrefsDialog::OnMiscDirty)
  EVT_CHOICE(XRCID("Language"), PrefsDialog::OnMiscDirty)
  EVT_TEXT(XRCID("IntercomPass"), PrefsDialog::OnMiscDirty)
  EVT_SPINCTRL(XRCID("nCalls"), PrefsDialog::OnMiscDirtySpinEvent)
  EVT_CHECKBOX(XRCID("AcceptDirectCalls"), PrefsDialog::OnMiscDirty)
  EVT_CHECKBOX(XRCID("Notifications"), PrefsDialog::OnMiscDirty)
  EVT_CHECKBOX(XRCID("IntercomInDnd"), PrefsDialog::OnMiscDirty)
  EVT_CHECKBOX(XRCID("AskBeforeLinks"), PrefsDialog::OnMiscDirty)
  EVT_CHECKBOX(XRCID("AlwaysRecord"), PrefsDialog::OnMiscDirty)
  EVT_SPINCTRL(XRCID("LocalPort"), PrefsDialog::OnMiscDirtySpinEvent)
  EVT_TEXT(XRCID("LocalPort"), PrefsDialog::OnMiscDirty)
  EVT_BUTTON(XRCID("SaveMisc"), PrefsDialog::OnSaveMisc)
  EVT_BUTTON(XRCID("ApplyMisc"), PrefsDialog::OnApplyMisc)

  EVT_CHECKBOX(XRCID("AGC"), PrefsDialog::OnFiltersDirty)
  EVT_CHECKBOX(XRCID("AAGC"), PrefsDialog::OnFiltersDirty)
  EVT_CHECKBOX(XRCID("CN"), PrefsDialog::OnFiltersDirty)
  EVT_CHECKBOX(XRCID("NoiseReduce"), PrefsDialog::OnFiltersDirty)
  EVT_CHECKBOX(XRCID("EchoCancel"), PrefsDialog::OnFiltersDirty)
  EVT_BUTTON(XRCID("SaveFilters"), PrefsDialog::OnSaveFilters)
  EVT_BUTTON(XRCID("ApplyFilters"), PrefsDialog::OnApplyFilters)

  EVT_CHECKBOX(XRCID("SPXTune"), PrefsDialog::OnSpeexTune)
  EVT_CHECKBOX(XRCID("SPXEnhance"), PrefsDialog::OnSpeexTune)
  EVT_CHECKBOX(XRCID("SPXVBR"), PrefsDialog::OnSpeexTune)
  EVT_SPINCTRL(XRCID("SPXQuality"), PrefsDialog::OnSpeexTuneSpinEvent)
  EVT_SPINCTRL(XRCID("SPXBitrate"), PrefsDialog::OnSpeexTuneSpinEvent)
  EVT_SPINCTRL(XRCID("SPXABR"), PrefsDialog::OnSpeexTuneSpinEvent)
  EVT_SPINCTRL(XRCID("SPXComplexity"), PrefsDialog::OnSpeexTuneSpinEvent)
  EVT_BUTTON(XRCID("SaveCodecs"), PrefsDialog::OnSaveCodecs)
  EVT_BUTTON(XRCID("ApplyCodecs"), PrefsDialog::OnApplyCodecs)

  EVT_BUTTON(XRCID("CancelAudio"), PrefsDialog::OnClosePage)
  EVT_BUTTON(XRCID("CancelCallerID"), PrefsDialog::OnClosePage)
  EVT_BUTTON(XRCID("CancelMisc"), PrefsDialog::OnClosePage)
  EVT_BUTTON(XRCID("CancelFilters"), PrefsDialog::OnClosePage)
  EVT_BUTTON(XRCID("CancelCodecs"), PrefsDialog::OnClosePage)
wxEND_EVENT_TABLE()

namespace {

// Every control the dialog works with.
const std::vector<NeededControl> kPrefsControls = {{"PrefsNotebook", "wxNotebook"},
                                                   {"RingTone", "wxTextCtrl"},
                                                   {"RingBack", "wxTextCtrl"},
                                                   {"Intercom", "wxTextCtrl"},
                                                   {"Name", "wxTextCtrl"},
                                                   {"Number", "wxTextCtrl"},
                                                   {"IntercomPass", "wxTextCtrl"},
                                                   {"UseSkin", "wxComboBox"},
                                                   {"DefaultAccount", "wxChoice"},
                                                   {"nCalls", "wxSpinCtrl"},
                                                   {"AcceptDirectCalls", "wxCheckBox"},
                                                   {"SPXQuality", "wxSpinCtrl"},
                                                   {"SPXBitrate", "wxSpinCtrl"},
                                                   {"SPXABR", "wxSpinCtrl"},
                                                   {"SPXComplexity", "wxSpinCtrl"},
                                                   {"AGC", "wxCheckBox"},
                                                   {"AAGC", "wxCheckBox"},
                                                   {"CN", "wxCheckBox"},
                                                   {"NoiseReduce", "wxCheckBox"},
                                                   {"EchoCancel", "wxCheckBox"},
                                                   {"SPXTune", "wxCheckBox"},
                                                   {"SPXEnhance", "wxCheckBox"},
                                                   {"SPXVBR", "wxCheckBox"},
                                                   {"SaveAudio", "wxButton"},
                                                   {"ApplyAudio", "wxButton"},
                                                   {"CancelAudio", "wxButton"},
                                                   {"SaveCallerID", "wxButton"},
                                                   {"ApplyCallerID", "wxButton"},
                                                   {"CancelCallerID", "wxButton"},
                                                   {"SaveMisc", "wxButton"},
                                                   {"ApplyMisc", "wxButton"},
                                                   {"CancelMisc", "wxButton"},
                                                   {"SaveFilters", "wxButton"},
                                                   {"ApplyFilters", "wxButton"},
                                                   {"CancelFilters", "wxButton"},
                                                   {"SaveCodecs", "wxButton"},
                                                   {"ApplyCodecs", "wxButton"},
                                                   {"CancelCodecs", "wxButton"},
                                                   {"BrowseRingTone", "wxBitmapButton"},
                                                   {"PreviewRingTone", "wxButton"},
                                                   {"BrowseRingBack", "wxBitmapButton"},
                                                   {"PreviewRingBack", "wxButton"},
                                                   {"BrowseIntercom", "wxBitmapButton"},
                                                   {"PreviewIntercom", "wxButton"}};

// XRCCTRL checks the type in debug builds only and is a plain cast otherwise, so T must agree with
// the class listed in kPrefsControls.
template <typename T>
T* Find(wxWindow* dialog, const char* name) {
  return XRCCTRL(*dialog, name, T);
}

// Relies on the layout's naming: "Audio" finds SaveAudio, ApplyAudio and CancelAudio.
PageButtons FindPageButtons(wxWindow* dialog, const wxString& page) {
  return PageButtons(XRCCTRL(*dialog, "Save" + page, wxButton),
                     XRCCTRL(*dialog, "Apply" + page, wxButton),
                     XRCCTRL(*dialog, "Cancel" + page, wxButton));
}

}  // namespace

PrefsDialog::PrefsDialog(wxWindow* parent) {
  // Must come first: the controls looked up below exist only once the layout is loaded.
  LoadDialogLayout(this, parent, "Prefs", "rc_prefs.xrc", kPrefsControls);

  // These pointers are borrowed; the controls are the dialog's child windows and are destroyed
  // along with it.
  PrefsNotebook = Find<wxNotebook>(this, "PrefsNotebook");
  RingTone = Find<wxTextCtrl>(this, "RingTone");
  RingBack = Find<wxTextCtrl>(this, "RingBack");
  Intercom = Find<wxTextCtrl>(this, "Intercom");
  Name = Find<wxTextCtrl>(this, "Name");
  Number = Find<wxTextCtrl>(this, "Number");
  UseSkin = Find<wxComboBox>(this, "UseSkin");
  DefaultAccount = Find<wxChoice>(this, "DefaultAccount");
  IntercomPass = Find<wxTextCtrl>(this, "IntercomPass");
  nCalls = Find<wxSpinCtrl>(this, "nCalls");
  AcceptDirectCalls = Find<wxCheckBox>(this, "AcceptDirectCalls");
  SPXTune = Find<wxCheckBox>(this, "SPXTune");
  SPXEnhance = Find<wxCheckBox>(this, "SPXEnhance");
  SPXQuality = Find<wxSpinCtrl>(this, "SPXQuality");
  SPXBitrate = Find<wxSpinCtrl>(this, "SPXBitrate");
  SPXABR = Find<wxSpinCtrl>(this, "SPXABR");
  SPXVBR = Find<wxCheckBox>(this, "SPXVBR");
  SPXComplexity = Find<wxSpinCtrl>(this, "SPXComplexity");
  // Three buttons read "Preview": each says which tone.
  for (const auto& [button, name] :
       {std::pair<const char*, wxString>{"PreviewRingBack", _("Preview ringback tone")},
        {"PreviewRingTone", _("Preview ring tone")},
        {"PreviewIntercom", _("Preview intercom tone")}})
    if (wxWindow* preview = FindWindow(button)) SetAccessibleName(*preview, name);
  // Looked up before the fields are filled, because SetValue on a text field raises a change event
  // at once and the handlers then use these buttons.
  audioButtons = FindPageButtons(this, "Audio");
  callerIDButtons = FindPageButtons(this, "CallerID");
  miscButtons = FindPageButtons(this, "Misc");
  filtersButtons = FindPageButtons(this, "Filters");
  codecsButtons = FindPageButtons(this, "Codecs");

  const Preferences& now = prefs::Current();
  // Needed beside `now` for what is read straight from the file here: the account list, the stored
  // default account and the local port.
  const auto config = SharedSettings();

  RingTone->SetValue(now.Text(settings::RingTone));
  RingBack->SetValue(now.Text(settings::RingBack));
  Intercom->SetValue(now.Text(settings::Intercom));
  Name->SetMaxLength(kMaxFieldBytes);
  Number->SetMaxLength(kMaxFieldBytes);
  Name->SetValue(now.Text(settings::Name));
  Number->SetValue(now.Text(settings::Number));

  // The skin is loaded and committed as text, not as a list position, so the order of these names
  // can change freely.
  for (const char* skin : {"default", "compact", "logo", "micro"}) UseSkin->Append(skin);
  UseSkin->SetValue(now.Text(settings::UseSkin));

  const wxString storedDefault =
      config->Read(wxString::FromUTF8(settings::DefaultAccount.Path()), wxString());
  DefaultAccount->Append(Subgroups(*config, "/Accounts"));
  if (DefaultAccount->GetCount() > 0) {
    // The comparison minds case. A stored name that matches no account selects the first one: with
    // "work" stored and accounts "home" and "office", "home" is shown, and it is what a later Save
    // or Apply of this page commits. Without accounts nothing is selected.
    int found = DefaultAccount->FindString(storedDefault, true);
    DefaultAccount->SetSelection(found == wxNOT_FOUND ? 0 : found);
  }

  IntercomPass->SetValue(now.Text(settings::IntercomPass));
  nCalls->SetValue(static_cast<int>(now.Number(settings::nCalls)));
  AcceptDirectCalls->SetValue(now.Flag(settings::AcceptDirectCalls));
  // The check boxes and the port field are looked up by the helpers themselves and are not in
  // kPrefsControls, since a layout may leave them out.
  LoadMiscOptions(*this, now);
  LoadLocalPortOption(*this, *config);
  LoadLanguageOption(*this, now);

  FillAudioPages();

  // Filling the fields raised change events; the pages open unchanged.
  audioButtons.Reset();
  // Filters and Codecs need no such reset, as FillAudioPages raises no change events.
  callerIDButtons.Reset();
  miscButtons.Reset();
  // Comes last, when the texts and the added codec rows have their final sizes.
  FitToContents(this);

  // Each page has a close button of its own, none of them the dialog's
  // Cancel, so the toolkit finds nothing for Escape: it is taken here.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& key) {
    // The hook sees keys before the focused control does. Without Skip for the others, typing
    // would never reach the fields.
    if (key.GetKeyCode() == WXK_ESCAPE && !key.HasAnyModifiers())
      EndDialog(wxID_CANCEL);
    else
      key.Skip();
  });
}

// Shared by the Cancel buttons of all five pages. It undoes nothing: what was applied or saved
// earlier stays so.
void PrefsDialog::OnClosePage(wxCommandEvent&) { EndDialog(wxID_CANCEL); }

// Audio page

void PrefsDialog::OnBrowse(wxCommandEvent& event) {
  const int id = event.GetId();
  // One handler serves three buttons. XRCID values are assigned at run time, so they cannot be
  // labels of a switch; an id that matches none gives null and is ignored.
  wxTextCtrl* field = id == XRCID("BrowseRingBack")   ? RingBack
                      : id == XRCID("BrowseRingTone") ? RingTone
                      : id == XRCID("BrowseIntercom") ? Intercom
                                                      : nullptr;
  if (!field) return;
  wxString path = field->GetValue();
  // The chooser starts from the field's present path and changes it in place. Setting the field
  // raises a text event, so a chosen file marks the page changed through OnAudioDirty just as
  // typing does.
  if (ChooseToneFile(path)) field->SetValue(path);
}

// Takes the path from the field, not from the settings, so a tone can be heard before it is saved
// or applied. The other two previews work the same way, the intercom one with its own repeat
// value.
void PrefsDialog::OnPreviewRingTone(wxCommandEvent&) {
  PreviewTone(Tones().ringTone, RingTone->GetValue(), kRingRepeat);
}

void PrefsDialog::OnPreviewRingBack(wxCommandEvent&) {
  PreviewTone(Tones().ringBack, RingBack->GetValue(), kRingRepeat);
}

void PrefsDialog::OnPreviewIntercom(wxCommandEvent&) {
  PreviewTone(Tones().intercom, Intercom->GetValue(), kIntercomRepeat);
}

void PrefsDialog::OnAudioDirty(wxCommandEvent&) { audioButtons.Changed(); }

// The commit comes first and the buttons are updated after it. A save settles both states, so
// Saved and Applied are both called; OnApplyAudio calls Applied alone, which leaves the page still
// to be saved.
void PrefsDialog::OnSaveAudio(wxCommandEvent&) {
  CommitAudio(prefs::Commit::Save);
  audioButtons.Saved();
  audioButtons.Applied();
}

void PrefsDialog::OnApplyAudio(wxCommandEvent&) {
  CommitAudio(prefs::Commit::Apply);
  audioButtons.Applied();
}

// Starts from a copy of the current settings, so that values of other pages keep their present
// state and not what their controls show. CommitRows gets all rows of the Audio page: a setting
// added to that page must also be set here, or its old value is committed.
void PrefsDialog::CommitAudio(prefs::Commit how) {
  Preferences edited = prefs::Current();
  edited.Set(settings::RingTone, RingTone->GetValue());
  edited.Set(settings::RingBack, RingBack->GetValue());
  edited.Set(settings::Intercom, Intercom->GetValue());
  prefs::CommitRows(edited, settings::PageRows(settings::Page::Audio), how);
}

// CallerID page

void PrefsDialog::OnCallerIDDirty(wxCommandEvent&) { callerIDButtons.Changed(); }

// Follows the same order as the Audio page: commit, then both button states.
void PrefsDialog::OnSaveCallerID(wxCommandEvent&) {
  CommitCallerID(prefs::Commit::Save);
  callerIDButtons.Saved();
  callerIDButtons.Applied();
}

void PrefsDialog::OnApplyCallerID(wxCommandEvent&) {
  CommitCallerID(prefs::Commit::Apply);
  callerIDButtons.Applied();
}

// Covers the whole CallerID page through PageRows, so a new row there needs its own Set call here.
void PrefsDialog::CommitCallerID(prefs::Commit how) {
  Preferences edited = prefs::Current();
  edited.Set(settings::Name, Name->GetValue());
  edited.Set(settings::Number, Number->GetValue());
  prefs::CommitRows(edited, settings::PageRows(settings::Page::CallerID), how);
}

// Misc page

void PrefsDialog::OnMiscDirty(wxCommandEvent&) { miscButtons.Changed(); }

// Spin entries in the event table need a handler that takes a wxSpinEvent. That type derives from
// wxCommandEvent, so it can be passed straight on.
void PrefsDialog::OnMiscDirtySpinEvent(wxSpinEvent& event) { OnMiscDirty(event); }

void PrefsDialog::OnSaveMisc(wxCommandEvent&) {
  {
    // The port is written directly to the file, outside CommitMisc. The inner block lets go of
    // this config before CommitMisc starts, so the two writes do not overlap.
    const auto config = OpenSettings();
    SaveLocalPortOption(*this, *config);
  }
  CommitMisc(prefs::Commit::Save);
  miscButtons.Saved();
  miscButtons.Applied();
}

// Leaves the local port out: it is read at the next start, so there is nothing to apply to the
// running program.
void PrefsDialog::OnApplyMisc(wxCommandEvent&) {
  CommitMisc(prefs::Commit::Apply);
  miscButtons.Applied();
}

// Unlike the Audio and CallerID pages, this one builds its list of rows by hand. Each value set in
// `edited` needs its row in `rows` as well, because the list tells CommitRows which settings are
// meant.
void PrefsDialog::CommitMisc(prefs::Commit how) {
  Preferences edited = prefs::Current();
  edited.Set(settings::UseSkin, UseSkin->GetValue());
  // An empty string when there are no accounts, as nothing is selected then.
  edited.Set(settings::DefaultAccount, DefaultAccount->GetStringSelection());
  edited.Set(settings::IntercomPass, IntercomPass->GetValue());
  edited.Set(settings::nCalls, nCalls->GetValue());
  edited.Set(settings::AcceptDirectCalls, AcceptDirectCalls->GetValue());
  std::vector<settings::Setting> rows = {settings::UseSkin, settings::DefaultAccount,
                                         settings::IntercomPass, settings::nCalls,
                                         settings::AcceptDirectCalls};
  // The option boxes add to both `edited` and `rows`, so this has to happen before the commit. A
  // box missing from the layout adds no row, and its setting stays out of the commit.
  TakeMiscOptions(*this, edited, rows);
  TakeLanguageOption(*this, edited, rows);
  prefs::CommitRows(edited, rows, how);
}
