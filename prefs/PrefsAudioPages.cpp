// The Filters and Codecs pages of the preferences dialog.
#include <wx/checkbox.h>
#include <wx/fileconf.h>
#include <wx/spinctrl.h>
#include <wx/xrc/xmlres.h>

#include <memory>

#include "app/theApp.h"
#include "frame/AudioSettings.h"
#include "frame/MyFrame.h"
#include "prefs/PrefsDialog.h"

namespace {

using audio_settings::Page;
using audio_settings::Setting;

// The value a row's control shows; the preferred format is the page's own.
long PageValue(wxWindow* dialog, const Setting& row, int preferred) {
  if (!row.hasControl) return preferred;
  if (row.flag) return XRCCTRL(*dialog, row.key, wxCheckBox)->GetValue() ? 1 : 0;
  return XRCCTRL(*dialog, row.key, wxSpinCtrl)->GetValue();
}

void ShowValue(wxWindow* dialog, const Setting& row, const MyFrame& frame) {
  if (!row.hasControl) return;
  if (row.flag)
    XRCCTRL(*dialog, row.key, wxCheckBox)->SetValue(frame.*row.flag);
  else
    XRCCTRL(*dialog, row.key, wxSpinCtrl)->SetValue(frame.*row.number);
}

void SavePage(wxWindow* dialog, Page page, int preferred) {
  std::unique_ptr<wxFileConfig> config(theApp::getConfig());
  for (const Setting& row : audio_settings::Table()) {
    if (row.page != page) continue;
    config->SetPath(row.group);
    const long value = PageValue(dialog, row, preferred);
    // Flags are stored as booleans, numbers as numbers, as before.
    if (row.flag)
      config->Write(row.key, value != 0);
    else
      config->Write(row.key, value);
  }
}

void ApplyPage(wxWindow* dialog, Page page, int preferred, MyFrame& frame) {
  for (const Setting& row : audio_settings::Table()) {
    if (row.page != page) continue;
    const long value = PageValue(dialog, row, preferred);
    if (row.flag)
      frame.*row.flag = value != 0;
    else
      frame.*row.number = static_cast<int>(value);
  }
}

}  // namespace

// Construction step for both pages: filled from the main window's settings
// without raising change events, so both open unchanged.
void PrefsDialog::FillAudioPages() {
  const MyFrame* frame = wxGetApp().frame;
  if (!frame) return;
  preferred = frame->Preferred;
  if (auto radio = codecs::RadioFor(preferred)) Prefer[*radio]->SetValue(true);

  // The layout allows 0 and up; -1 means "the codec's own value".
  SPXQuality->SetRange(-1, 10);
  SPXBitrate->SetRange(-1, 32);
  for (const Setting& row : audio_settings::Table()) ShowValue(this, row, *frame);
  EnableSpeexTuning(frame->SPXTune);
}

void PrefsDialog::EnableSpeexTuning(bool on) {
  for (wxWindow* control : std::initializer_list<wxWindow*>{SPXEnhance, SPXQuality, SPXBitrate,
                                                            SPXABR, SPXVBR, SPXComplexity})
    control->Enable(on);
}

codecs::Flags PrefsDialog::PreferSelected() const {
  codecs::Flags selected{};
  for (int i = 0; i < codecs::kCount; ++i) selected[i] = Prefer[i]->GetValue();
  return selected;
}

codecs::Flags PrefsDialog::AllowChecked() const {
  codecs::Flags checked{};
  for (int i = 0; i < codecs::kCount; ++i) checked[i] = Allow[i]->GetValue();
  return checked;
}

// Filters page

void PrefsDialog::OnFiltersDirty(wxCommandEvent&) { filtersButtons.Changed(); }

void PrefsDialog::OnSaveFilters(wxCommandEvent& event) {
  SavePage(this, Page::Filters, preferred);
  filtersButtons.Saved();
  OnApplyFilters(event);
}

void PrefsDialog::OnApplyFilters(wxCommandEvent&) {
  if (MyFrame* frame = wxGetApp().frame) {
    ApplyPage(this, Page::Filters, preferred, *frame);
    frame->ApplyFilters();
  }
  filtersButtons.Applied();
}

// Codecs page

void PrefsDialog::OnCodecPrefer(wxCommandEvent& event) {
  preferred = codecs::PreferredFrom(PreferSelected(), preferred);
  OnCodecAllow(event);
}

void PrefsDialog::OnCodecAllow(wxCommandEvent&) {
  // The preferred format stays allowed.
  const codecs::Flags allowed = codecs::AllowPreferred(PreferSelected(), AllowChecked());
  for (int i = 0; i < codecs::kCount; ++i)
    if (allowed[i] != Allow[i]->GetValue()) Allow[i]->SetValue(allowed[i]);
  codecsButtons.Changed();
}

void PrefsDialog::OnSpeexTune(wxCommandEvent& event) {
  EnableSpeexTuning(SPXTune->GetValue());
  OnCodecAllow(event);
}

void PrefsDialog::OnSpeexTuneSpinEvent(wxSpinEvent& event) { OnSpeexTune(event); }

void PrefsDialog::OnSaveCodecs(wxCommandEvent& event) {
  SavePage(this, Page::Codecs, preferred);
  codecsButtons.Saved();
  OnApplyCodecs(event);
}

void PrefsDialog::OnApplyCodecs(wxCommandEvent&) {
  if (MyFrame* frame = wxGetApp().frame) {
    ApplyPage(this, Page::Codecs, preferred, *frame);
    frame->ApplyCodecs();
  }
  codecsButtons.Applied();
}
