// The Filters and Codecs pages of the preferences dialog.
#include <wx/fileconf.h>

#include <memory>

#include "app/theApp.h"
#include "frame/MyFrame.h"
#include "prefs/PrefsDialog.h"

// Construction step for both pages: filled from the main window's settings
// without raising change events, so both open unchanged.
void PrefsDialog::FillAudioPages() {
  const MyFrame* frame = wxGetApp().frame;
  if (!frame) return;
  AGC->SetValue(frame->AGC);
  AAGC->SetValue(frame->AAGC);
  CN->SetValue(frame->CN);
  NoiseReduce->SetValue(frame->NoiseReduce);
  EchoCancel->SetValue(frame->EchoCancel);

  Allow[codecs::uLaw]->SetValue(frame->AllowuLaw);
  Allow[codecs::aLaw]->SetValue(frame->AllowaLaw);
  Allow[codecs::GSM]->SetValue(frame->AllowGSM);
  Allow[codecs::Speex]->SetValue(frame->AllowSpeex);
  Allow[codecs::iLBC]->SetValue(frame->AllowiLBC);
  Allow[codecs::G722]->SetValue(frame->AllowG722);
  Allow[codecs::SpeexWB]->SetValue(frame->AllowSpeexWB);
  Allow[codecs::Opus]->SetValue(frame->AllowOpus);

  preferred = frame->Preferred;
  if (auto radio = codecs::RadioFor(preferred)) Prefer[*radio]->SetValue(true);

  // The layout allows 0 and up; -1 means "the codec's own value".
  SPXQuality->SetRange(-1, 10);
  SPXBitrate->SetRange(-1, 32);
  SPXTune->SetValue(frame->SPXTune);
  SPXEnhance->SetValue(frame->SPXEnhance);
  SPXQuality->SetValue(frame->SPXQuality);
  SPXBitrate->SetValue(frame->SPXBitrate);
  SPXABR->SetValue(frame->SPXABR);
  SPXVBR->SetValue(frame->SPXVBR);
  SPXComplexity->SetValue(frame->SPXComplexity);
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
  {
    std::unique_ptr<wxFileConfig> config(theApp::getConfig());
    config->SetPath("/Prefs");
    config->Write("AGC", AGC->GetValue());
    config->Write("AAGC", AAGC->GetValue());
    config->Write("CN", CN->GetValue());
    config->Write("NoiseReduce", NoiseReduce->GetValue());
    config->Write("EchoCancel", EchoCancel->GetValue());
  }
  filtersButtons.Saved();
  OnApplyFilters(event);
}

void PrefsDialog::OnApplyFilters(wxCommandEvent&) {
  if (MyFrame* frame = wxGetApp().frame) {
    frame->AGC = AGC->GetValue();
    frame->AAGC = AAGC->GetValue();
    frame->CN = CN->GetValue();
    frame->NoiseReduce = NoiseReduce->GetValue();
    frame->EchoCancel = EchoCancel->GetValue();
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
  {
    std::unique_ptr<wxFileConfig> config(theApp::getConfig());
    config->SetPath("/Codecs");
    config->Write("AllowuLaw", Allow[codecs::uLaw]->GetValue());
    config->Write("AllowaLaw", Allow[codecs::aLaw]->GetValue());
    config->Write("AllowGSM", Allow[codecs::GSM]->GetValue());
    config->Write("AllowSpeex", Allow[codecs::Speex]->GetValue());
    config->Write("AllowiLBC", Allow[codecs::iLBC]->GetValue());
    config->Write("AllowG722", Allow[codecs::G722]->GetValue());
    config->Write("AllowSpeexWB", Allow[codecs::SpeexWB]->GetValue());
    config->Write("AllowOpus", Allow[codecs::Opus]->GetValue());
    config->Write("Preferred", preferred);
    config->SetPath("/Codecs/SpeexTune");
    config->Write("SPXTune", SPXTune->GetValue());
    config->Write("SPXEnhance", SPXEnhance->GetValue());
    config->Write("SPXQuality", SPXQuality->GetValue());
    config->Write("SPXBitrate", SPXBitrate->GetValue());
    config->Write("SPXABR", SPXABR->GetValue());
    config->Write("SPXVBR", SPXVBR->GetValue());
    config->Write("SPXComplexity", SPXComplexity->GetValue());
  }
  codecsButtons.Saved();
  OnApplyCodecs(event);
}

void PrefsDialog::OnApplyCodecs(wxCommandEvent&) {
  if (MyFrame* frame = wxGetApp().frame) {
    frame->AllowuLaw = Allow[codecs::uLaw]->GetValue();
    frame->AllowaLaw = Allow[codecs::aLaw]->GetValue();
    frame->AllowGSM = Allow[codecs::GSM]->GetValue();
    frame->AllowSpeex = Allow[codecs::Speex]->GetValue();
    frame->AllowiLBC = Allow[codecs::iLBC]->GetValue();
    frame->AllowG722 = Allow[codecs::G722]->GetValue();
    frame->AllowSpeexWB = Allow[codecs::SpeexWB]->GetValue();
    frame->AllowOpus = Allow[codecs::Opus]->GetValue();
    frame->Preferred = preferred;
    frame->SPXTune = SPXTune->GetValue();
    frame->SPXEnhance = SPXEnhance->GetValue();
    frame->SPXQuality = SPXQuality->GetValue();
    frame->SPXBitrate = SPXBitrate->GetValue();
    frame->SPXABR = SPXABR->GetValue();
    frame->SPXVBR = SPXVBR->GetValue();
    frame->SPXComplexity = SPXComplexity->GetValue();
    frame->ApplyCodecs();
  }
  codecsButtons.Applied();
}
