#include "prefs/PrefsDialog.h"

#include <wx/fileconf.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <memory>

#include "app/Language.h"
#include "app/Subgroups.h"
#include "app/theApp.h"
#include "audio/Ringer.h"
#include "audio/ToneChooser.h"
#include "dialogs/DialogLayout.h"
#include "dialogs/FitToContents.h"
#include "frame/MyFrame.h"
#include "iaxc.h"
#include "prefs/LocalPortOption.h"
#include "prefs/MiscOptions.h"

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

  EVT_CHECKBOX(XRCID("AllowuLaw"), PrefsDialog::OnCodecAllow)
  EVT_CHECKBOX(XRCID("AllowaLaw"), PrefsDialog::OnCodecAllow)
  EVT_CHECKBOX(XRCID("AllowGSM"), PrefsDialog::OnCodecAllow)
  EVT_CHECKBOX(XRCID("AllowSpeex"), PrefsDialog::OnCodecAllow)
  EVT_CHECKBOX(XRCID("AllowiLBC"), PrefsDialog::OnCodecAllow)
  EVT_CHECKBOX(XRCID("AllowG722"), PrefsDialog::OnCodecAllow)
  EVT_CHECKBOX(XRCID("AllowSpeexWB"), PrefsDialog::OnCodecAllow)
  EVT_CHECKBOX(XRCID("AllowOpus"), PrefsDialog::OnCodecAllow)
  EVT_RADIOBUTTON(XRCID("PreferuLaw"), PrefsDialog::OnCodecPrefer)
  EVT_RADIOBUTTON(XRCID("PreferaLaw"), PrefsDialog::OnCodecPrefer)
  EVT_RADIOBUTTON(XRCID("PreferGSM"), PrefsDialog::OnCodecPrefer)
  EVT_RADIOBUTTON(XRCID("PreferSpeex"), PrefsDialog::OnCodecPrefer)
  EVT_RADIOBUTTON(XRCID("PreferiLBC"), PrefsDialog::OnCodecPrefer)
  EVT_RADIOBUTTON(XRCID("PreferG722"), PrefsDialog::OnCodecPrefer)
  EVT_RADIOBUTTON(XRCID("PreferSpeexWB"), PrefsDialog::OnCodecPrefer)
  EVT_RADIOBUTTON(XRCID("PreferOpus"), PrefsDialog::OnCodecPrefer)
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
                                                   {"PreferiLBC", "wxRadioButton"},
                                                   {"AllowiLBC", "wxCheckBox"},
                                                   {"PreferG722", "wxRadioButton"},
                                                   {"AllowG722", "wxCheckBox"},
                                                   {"PreferSpeexWB", "wxRadioButton"},
                                                   {"AllowSpeexWB", "wxCheckBox"},
                                                   {"PreferOpus", "wxRadioButton"},
                                                   {"AllowOpus", "wxCheckBox"},
                                                   {"PreferSpeex", "wxRadioButton"},
                                                   {"AllowSpeex", "wxCheckBox"},
                                                   {"PreferGSM", "wxRadioButton"},
                                                   {"AllowGSM", "wxCheckBox"},
                                                   {"PreferaLaw", "wxRadioButton"},
                                                   {"AllowaLaw", "wxCheckBox"},
                                                   {"PreferuLaw", "wxRadioButton"},
                                                   {"AllowuLaw", "wxCheckBox"},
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

template <typename T>
T* Find(wxWindow* dialog, const char* name) {
  return XRCCTRL(*dialog, name, T);
}

PageButtons FindPageButtons(wxWindow* dialog, const wxString& page) {
  return PageButtons(XRCCTRL(*dialog, "Save" + page, wxButton),
                     XRCCTRL(*dialog, "Apply" + page, wxButton),
                     XRCCTRL(*dialog, "Cancel" + page, wxButton));
}

}  // namespace

PrefsDialog::PrefsDialog(wxWindow* parent) {
  LoadDialogLayout(this, parent, "Prefs", "rc_prefs.xrc", kPrefsControls);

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
  const char* codecNames[codecs::kCount] = {"iLBC", "Speex", "GSM",     "aLaw",
                                            "uLaw", "G722",  "SpeexWB", "Opus"};
  for (int i = 0; i < codecs::kCount; ++i) {
    Prefer[i] = XRCCTRL(*this, wxString("Prefer") + codecNames[i], wxRadioButton);
    Allow[i] = XRCCTRL(*this, wxString("Allow") + codecNames[i], wxCheckBox);
  }
  SPXTune = Find<wxCheckBox>(this, "SPXTune");
  SPXEnhance = Find<wxCheckBox>(this, "SPXEnhance");
  SPXQuality = Find<wxSpinCtrl>(this, "SPXQuality");
  SPXBitrate = Find<wxSpinCtrl>(this, "SPXBitrate");
  SPXABR = Find<wxSpinCtrl>(this, "SPXABR");
  SPXVBR = Find<wxCheckBox>(this, "SPXVBR");
  SPXComplexity = Find<wxSpinCtrl>(this, "SPXComplexity");
  audioButtons = FindPageButtons(this, "Audio");
  callerIDButtons = FindPageButtons(this, "CallerID");
  miscButtons = FindPageButtons(this, "Misc");
  filtersButtons = FindPageButtons(this, "Filters");
  codecsButtons = FindPageButtons(this, "Codecs");

  theApp& app = wxGetApp();
  std::unique_ptr<wxFileConfig> config(theApp::getConfig());
  config->SetPath("/Prefs");

  RingTone->SetValue(app.ringToneFile);
  RingBack->SetValue(app.ringBackFile);
  Intercom->SetValue(app.intercomFile);
  // The engine keeps caller ID texts in 256-byte fields.
  Name->SetMaxLength(255);
  Number->SetMaxLength(255);
  Name->SetValue(app.callerName);
  Number->SetValue(app.callerNumber);

  for (const char* skin : {"default", "compact", "logo", "micro"}) UseSkin->Append(skin);
  UseSkin->SetValue(config->Read("UseSkin", "default"));

  const wxString storedDefault = config->Read("/Prefs/DefaultAccount", wxString());
  DefaultAccount->Append(Subgroups(*config, "/Accounts"));
  if (DefaultAccount->GetCount() > 0) {
    int found = DefaultAccount->FindString(storedDefault, true);
    DefaultAccount->SetSelection(found == wxNOT_FOUND ? 0 : found);
  }

  IntercomPass->SetValue(config->Read("/Prefs/IntercomPass", wxString()));
  nCalls->SetValue(app.nCalls);
  AcceptDirectCalls->SetValue(config->Read("/Prefs/AcceptDirectCalls", 0L) != 0);
  LoadMiscOptions(*this, *config);
  LoadLocalPortOption(*this, *config);
  LoadLanguageOption(*this, *config);

  FillAudioPages();
  config.reset();

  // Filling the fields raised change events; the pages open unchanged.
  audioButtons.Reset();
  callerIDButtons.Reset();
  miscButtons.Reset();
  FitToContents(this);

  // Each page has a close button of its own, none of them the dialog's
  // Cancel, so the toolkit finds nothing for Escape: it is taken here.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& key) {
    if (key.GetKeyCode() == WXK_ESCAPE && !key.HasAnyModifiers())
      EndDialog(wxID_CANCEL);
    else
      key.Skip();
  });
}

void PrefsDialog::OnClosePage(wxCommandEvent&) { EndDialog(wxID_CANCEL); }

// Audio page

void PrefsDialog::OnBrowse(wxCommandEvent& event) {
  const int id = event.GetId();
  wxTextCtrl* field = id == XRCID("BrowseRingBack")   ? RingBack
                      : id == XRCID("BrowseRingTone") ? RingTone
                      : id == XRCID("BrowseIntercom") ? Intercom
                                                      : nullptr;
  if (!field) return;
  wxString path = field->GetValue();
  if (ChooseToneFile(path)) field->SetValue(path);
}

void PrefsDialog::OnPreviewRingTone(wxCommandEvent&) {
  PreviewTone(wxGetApp().ringTone, RingTone->GetValue(), kRingRepeat);
}

void PrefsDialog::OnPreviewRingBack(wxCommandEvent&) {
  PreviewTone(wxGetApp().ringBack, RingBack->GetValue(), kRingRepeat);
}

void PrefsDialog::OnPreviewIntercom(wxCommandEvent&) {
  PreviewTone(wxGetApp().intercom, Intercom->GetValue(), kIntercomRepeat);
}

void PrefsDialog::OnAudioDirty(wxCommandEvent&) { audioButtons.Changed(); }

void PrefsDialog::OnSaveAudio(wxCommandEvent& event) {
  {
    std::unique_ptr<wxFileConfig> config(theApp::getConfig());
    config->SetPath("/Prefs");
    config->Write("RingTone", RingTone->GetValue());
    config->Write("RingBack", RingBack->GetValue());
    config->Write("Intercom", Intercom->GetValue());
  }
  audioButtons.Saved();
  OnApplyAudio(event);
}

void PrefsDialog::OnApplyAudio(wxCommandEvent&) {
  theApp& app = wxGetApp();
  app.ringToneFile = RingTone->GetValue();
  app.ringBackFile = RingBack->GetValue();
  app.intercomFile = Intercom->GetValue();
  app.LoadTones();
  audioButtons.Applied();
}

// CallerID page

void PrefsDialog::OnCallerIDDirty(wxCommandEvent&) { callerIDButtons.Changed(); }

void PrefsDialog::OnSaveCallerID(wxCommandEvent& event) {
  {
    std::unique_ptr<wxFileConfig> config(theApp::getConfig());
    config->SetPath("/Prefs");
    config->Write("Name", Name->GetValue());
    config->Write("Number", Number->GetValue());
  }
  callerIDButtons.Saved();
  OnApplyCallerID(event);
}

void PrefsDialog::OnApplyCallerID(wxCommandEvent&) {
  theApp& app = wxGetApp();
  app.callerName = Name->GetValue();
  app.callerNumber = Number->GetValue();
  SetCallerID(app.callerName, app.callerNumber);
  callerIDButtons.Applied();
}

// Misc page

void PrefsDialog::OnMiscDirty(wxCommandEvent&) { miscButtons.Changed(); }

void PrefsDialog::OnMiscDirtySpinEvent(wxSpinEvent& event) { OnMiscDirty(event); }

void PrefsDialog::OnSaveMisc(wxCommandEvent& event) {
  {
    std::unique_ptr<wxFileConfig> config(theApp::getConfig());
    config->SetPath("/Prefs");
    config->Write("UseSkin", UseSkin->GetValue());
    config->Write("DefaultAccount", DefaultAccount->GetStringSelection());
    config->Write("IntercomPass", IntercomPass->GetValue());
    config->Write("nCalls", nCalls->GetValue());
    config->Write("AcceptDirectCalls", AcceptDirectCalls->GetValue() ? 1L : 0L);
    SaveMiscOptions(*this, *config);
    SaveLocalPortOption(*this, *config);
    SaveLanguageOption(*this, *config);
  }
  miscButtons.Saved();
  OnApplyMisc(event);
}

void PrefsDialog::OnApplyMisc(wxCommandEvent&) {
  theApp& app = wxGetApp();
  app.defaultAccount = DefaultAccount->GetStringSelection();
  if (app.frame) app.frame->ShowDirectoryControls();
  app.nCalls = nCalls->GetValue();
  iaxc_set_accept_direct_calls(AcceptDirectCalls->GetValue() ? 1 : 0);
  ApplyMiscOptions(*this);
  if (app.frame) app.frame->RePanel(UseSkin->GetValue());
  miscButtons.Applied();
}
