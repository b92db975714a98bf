// The Filters and Codecs pages of the preferences dialog: the filter boxes
// and the Speex tuning controls carry their settings' keys as names, the
// codec rows are bound from the codec table.
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include "app/CodecTable.h"
#include "app/Preferences.h"
#include "dialogs/FieldLabels.h"
#include "prefs/PrefsDialog.h"

namespace {

using settings::Kind;
using settings::Page;
using settings::Setting;

// The sizer that holds `child` as an item, searched from `root`.
wxSizer* ParentOf(wxSizer* root, wxSizer* child) {
  if (!root) return nullptr;
  for (wxSizerItem* item : root->GetChildren()) {
    wxSizer* inner = item->GetSizer();
    if (!inner) continue;
    if (inner == child) return root;
    if (wxSizer* found = ParentOf(inner, child)) return found;
  }
  return nullptr;
}

// Both columns' rows take one height, so that a codec's radio button and check
// box stay in line (the toolkit draws the two a few pixels apart).
constexpr int kCodecRowHeight = 24;

// Adds a label and a control as one more row beside the row of `sibling`.
template <typename Control>
Control* AddRowBeside(wxWindow* sibling, const codec_table::Codec& codec, const wxString& name) {
  wxWindow* parent = sibling->GetParent();
  auto* control = new Control(parent, wxXmlResource::GetXRCID(name), wxString(), wxDefaultPosition,
                              wxDefaultSize, 0, wxDefaultValidator, name);
  wxSizer* row = sibling->GetContainingSizer();
  wxSizer* column = row ? ParentOf(parent->GetSizer(), row) : nullptr;
  if (!column) return control;
  auto* line = new wxBoxSizer(wxHORIZONTAL);
  line->AddSpacer(10);
  auto* label = new wxStaticText(parent, wxID_ANY, wxString::FromUTF8(codec.shown));
  label->SetMinSize(wxSize(80, 20));
  control->SetMinSize(wxSize(-1, kCodecRowHeight));
  line->Add(label, 0, wxALIGN_CENTRE_VERTICAL);
  line->Add(control, 0, wxALIGN_CENTRE_VERTICAL | wxLEFT | wxRIGHT, 5);
  column->Add(line, 0, wxALIGN_LEFT);
  SetAccessibleName(*control, label->GetLabel());
  return control;
}

// The control and its label (the windows of its row) greyed, saying why.
void GreyRow(wxWindow* control, const wxString& why) {
  std::vector<wxWindow*> row = {control};
  if (wxSizer* line = control->GetContainingSizer())
    for (wxSizerItem* item : line->GetChildren())
      if (wxWindow* window = item->GetWindow(); window && window != control) row.push_back(window);
  for (wxWindow* window : row) {
    window->Enable(false);
    window->SetToolTip(why);
  }
}

bool OnCodecsPage(const Setting& row) {
  return row.page == Page::Codecs && row.group != "/Codecs";  // the Speex tuning
}

wxWindow* ControlOf(wxWindow* dialog, const Setting& row) {
  return dialog->FindWindow(wxString::FromUTF8(row.key));
}

// The rows with a control named after their key: the filter boxes and the
// Speex tuning.
std::vector<Setting> NamedRows(Page page) {
  std::vector<Setting> rows;
  for (const Setting& row : settings::PageRows(page))
    if (page == Page::Filters || OnCodecsPage(row)) rows.push_back(row);
  return rows;
}

void ShowValue(wxWindow* control, const Setting& row, const Preferences& now) {
  if (auto* box = dynamic_cast<wxCheckBox*>(control)) box->SetValue(now.Flag(row));
  if (auto* spin = dynamic_cast<wxSpinCtrl*>(control))
    spin->SetValue(static_cast<int>(now.Number(row)));
}

void TakeValue(wxWindow* control, const Setting& row, Preferences& edited) {
  if (auto* box = dynamic_cast<wxCheckBox*>(control)) edited.Set(row, box->GetValue());
  if (auto* spin = dynamic_cast<wxSpinCtrl*>(control))
    edited.Set(row, static_cast<long>(spin->GetValue()));
}

}  // namespace

void PrefsDialog::BindCodecRows() {
  Prefer.clear();
  Allow.clear();
  wxWindow* lastPrefer = nullptr;
  wxWindow* lastAllow = nullptr;
  for (const codec_table::Codec* codec : codec_table::PageRows()) {
    const wxString preferName = wxString::FromUTF8(codec->PreferControl());
    const wxString allowName = wxString::FromUTF8(codec->AllowKey());
    auto* prefer = dynamic_cast<wxRadioButton*>(FindWindow(preferName));
    auto* allow = dynamic_cast<wxCheckBox*>(FindWindow(allowName));
    if (!prefer && lastPrefer) prefer = AddRowBeside<wxRadioButton>(lastPrefer, *codec, preferName);
    if (!allow && lastAllow) allow = AddRowBeside<wxCheckBox>(lastAllow, *codec, allowName);
    if (!prefer || !allow) continue;  // a layout without any codec rows
    lastPrefer = prefer;
    lastAllow = allow;
    if (!codec->engineUses) {
      const wxString why = wxString::Format(
          _("%s cannot be used: this version of Kalvane neither sends nor receives it."),
          wxString::FromUTF8(codec->shown));
      for (wxWindow* control : {static_cast<wxWindow*>(prefer), static_cast<wxWindow*>(allow)})
        GreyRow(control, why);
    }
    prefer->Bind(wxEVT_RADIOBUTTON, &PrefsDialog::OnCodecPrefer, this);
    allow->Bind(wxEVT_CHECKBOX, &PrefsDialog::OnCodecAllow, this);
    Prefer.push_back(prefer);
    Allow.push_back(allow);
  }
}

// Construction step for both pages: filled from the current settings
// without raising change events, so both open unchanged.
void PrefsDialog::FillAudioPages() {
  const Preferences& now = prefs::Current();
  BindCodecRows();
  preferred = static_cast<int>(now.Number(settings::Preferred));
  const auto rows = codec_table::PageRows();
  if (auto radio = codecs::RadioFor(preferred))
    if (static_cast<size_t>(*radio) < Prefer.size()) Prefer[*radio]->SetValue(true);
  for (size_t i = 0; i < Allow.size(); ++i)
    Allow[i]->SetValue(now.Flag(settings::AllowSetting(*rows[i])));

  // The layout allows 0 and up; -1 means "the codec's own value".
  SPXQuality->SetRange(-1, 10);
  SPXBitrate->SetRange(-1, 32);
  for (Page page : {Page::Filters, Page::Codecs})
    for (const Setting& row : NamedRows(page))
      if (wxWindow* control = ControlOf(this, row)) ShowValue(control, row, now);
  EnableSpeexTuning(now.Flag(settings::SPXTune));
  GetSizer()->Layout();
}

void PrefsDialog::CommitAudioPage(Page page, prefs::Commit how) {
  Preferences edited = prefs::Current();
  std::vector<Setting> rows = NamedRows(page);
  for (const Setting& row : rows)
    if (wxWindow* control = ControlOf(this, row)) TakeValue(control, row, edited);
  if (page == Page::Codecs) {
    const auto codecRows = codec_table::PageRows();
    for (size_t i = 0; i < Allow.size(); ++i) {
      const Setting allow = settings::AllowSetting(*codecRows[i]);
      edited.Set(allow, Allow[i]->GetValue());
      rows.push_back(allow);
    }
    edited.Set(settings::Preferred, static_cast<long>(preferred));
    rows.push_back(settings::Preferred);
  }
  prefs::CommitRows(edited, rows, how);
}

// Only greys the controls out. Their values are kept, and are still saved and applied while tuning
// is off.
void PrefsDialog::EnableSpeexTuning(bool on) {
  for (wxWindow* control : std::initializer_list<wxWindow*>{SPXEnhance, SPXQuality, SPXBitrate,
                                                            SPXABR, SPXVBR, SPXComplexity})
    control->Enable(on);
}

codecs::Flags PrefsDialog::PreferSelected() const {
  codecs::Flags selected;
  for (const wxRadioButton* radio : Prefer) selected.push_back(radio->GetValue());
  return selected;
}

codecs::Flags PrefsDialog::AllowChecked() const {
  codecs::Flags checked;
  for (const wxCheckBox* box : Allow) checked.push_back(box->GetValue());
  return checked;
}

// Filters page

void PrefsDialog::OnFiltersDirty(wxCommandEvent&) { filtersButtons.Changed(); }

void PrefsDialog::OnSaveFilters(wxCommandEvent&) {
  CommitAudioPage(Page::Filters, prefs::Commit::Save);
  filtersButtons.Saved();
  filtersButtons.Applied();
}

void PrefsDialog::OnApplyFilters(wxCommandEvent&) {
  CommitAudioPage(Page::Filters, prefs::Commit::Apply);
  filtersButtons.Applied();
}

// Codecs page

void PrefsDialog::OnCodecPrefer(wxCommandEvent& event) {
  // The old value is passed in as the fallback for the case that no radio is selected.
  preferred = codecs::PreferredFrom(PreferSelected(), preferred);
  // Continues as for an Allow click, which ticks the newly preferred codec and marks the page
  // changed.
  OnCodecAllow(event);
}

void PrefsDialog::OnCodecAllow(wxCommandEvent&) {
  // The preferred format stays allowed.
  const codecs::Flags allowed = codecs::AllowPreferred(PreferSelected(), AllowChecked());
  for (size_t i = 0; i < Allow.size(); ++i)
    if (allowed[i] != Allow[i]->GetValue()) Allow[i]->SetValue(allowed[i]);
  codecsButtons.Changed();
}

// Serves the tuning switch and, through the handler below, the spin controls. OnCodecAllow then
// enables Save and Apply.
void PrefsDialog::OnSpeexTune(wxCommandEvent& event) {
  EnableSpeexTuning(SPXTune->GetValue());
  OnCodecAllow(event);
}

// A wxSpinEvent is also a wxCommandEvent, so it can be forwarded as it is.
void PrefsDialog::OnSpeexTuneSpinEvent(wxSpinEvent& event) { OnSpeexTune(event); }

void PrefsDialog::OnSaveCodecs(wxCommandEvent&) {
  CommitAudioPage(Page::Codecs, prefs::Commit::Save);
  codecsButtons.Saved();
  codecsButtons.Applied();
}

void PrefsDialog::OnApplyCodecs(wxCommandEvent&) {
  CommitAudioPage(Page::Codecs, prefs::Commit::Apply);
  codecsButtons.Applied();
}
