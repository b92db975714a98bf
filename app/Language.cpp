#include "app/Language.h"

#include <wx/choice.h>
#include <wx/config.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/translation.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "app/Preferences.h"
#include "app/Utf8.h"

namespace {

constexpr const char* kDomain = "kalvane";

void AddLookupFolders() {
  static bool added = false;
  if (added) return;
  added = true;
  const wxString exeDir = wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
  wxFileTranslationsLoader::AddCatalogLookupPathPrefix(exeDir + "/locale");
  wxFileTranslationsLoader::AddCatalogLookupPathPrefix(exeDir + "/../share/locale");
  wxFileTranslationsLoader::AddCatalogLookupPathPrefix(KALVANE_LOCALEDIR);
}

// GTK draws some buttons itself (Cancel, OK) with its own catalogue, which
// follows the C library's message locale: set it alone, so that numbers
// and text encoding stay as they are. A language whose locale is not
// installed leaves GTK's texts in the system's language.
void SetMessageLocale(const wxString& code) {
  if (code.empty()) {
    std::setlocale(LC_MESSAGES, "");
    return;
  }
  for (const LanguageOffer& offer : LanguageOffers()) {
    if (code != offer.code) continue;
    // LANGUAGE, when set, would win over the locale.
    setenv("LANGUAGE", offer.code, 1);
    if (!std::setlocale(LC_MESSAGES, offer.locale)) std::setlocale(LC_MESSAGES, "");
  }
}

// The system's language as gettext, and so GTK, picks it: the first entry
// of LANGUAGE that has a catalogue (English needs none), when the message
// locale is not plain C; "" leaves the choice to the toolkit, which reads
// only LC_ALL, LC_MESSAGES and LANG.
wxString FromLanguageList(const wxTranslations& translations) {
  const char* list = std::getenv("LANGUAGE");
  const char* locale = std::setlocale(LC_MESSAGES, nullptr);
  if (!list || !*list || !locale || std::strcmp(locale, "C") == 0 ||
      std::strcmp(locale, "POSIX") == 0)
    return wxString();
  const wxArrayString available = translations.GetAvailableTranslations(kDomain);
  for (const wxString& entry : wxSplit(wxString(list), ':', '\0')) {
    const wxString language = entry.BeforeFirst('_').BeforeFirst('.');
    if (language == "en") return entry;
    if (available.Index(entry) != wxNOT_FOUND) return entry;
    if (!language.empty() && available.Index(language) != wxNOT_FOUND) return language;
  }
  return wxString();
}

wxChoice* Choice(wxWindow& dialog) {
  return dynamic_cast<wxChoice*>(dialog.FindWindow("Language"));
}

}  // namespace

std::vector<LanguageOffer> LanguageOffers() {
  return {{"", _("System default"), ""},
          {"en", "English", "en_US.UTF-8"},
          {"de", "Deutsch", "de_DE.UTF-8"},
          {"fr",
           utf8::Decode("Fran\xC3\xA7"
                        "ais"),
           "fr_FR.UTF-8"},
          {"es", utf8::Decode("Espa\xC3\xB1ol"), "es_ES.UTF-8"}};
}

wxString KnownLanguage(const wxString& stored, wxString* problem) {
  for (const LanguageOffer& offer : LanguageOffers())
    if (stored == offer.code) return stored;
  if (problem)
    *problem = wxString::Format(
        _("The language setting \"%s\" names no language Kalvane has; the system's language is "
          "used."),
        stored);
  return wxString();
}

wxString UseLanguage(const wxString& code) {
  AddLookupFolders();
  SetMessageLocale(code);
  auto* translations = new wxTranslations;  // owned by the toolkit from Set on
  wxTranslations::Set(translations);
  const wxString language = code.empty() ? FromLanguageList(*translations) : code;
  if (!language.empty()) translations->SetLanguage(language);
  translations->AddStdCatalog();  // the toolkit's own buttons and dialogs
  translations->AddCatalog(kDomain, wxLANGUAGE_ENGLISH_US);
  if (!translations->IsLoaded(kDomain)) return wxString();
  return translations->GetBestTranslation(kDomain, wxLANGUAGE_ENGLISH_US);
}

void ApplyLanguageSetting(const wxConfigBase& config) {
  wxString problem;
  const wxString code = KnownLanguage(
      config.Read(wxString::FromUTF8(settings::Language.Path()), settings::Language.text),
      &problem);
  UseLanguage(code);
  if (!problem.empty()) wxLogWarning("%s", problem);
}

void LoadLanguageOption(wxWindow& dialog, const Preferences& now) {
  wxChoice* choice = Choice(dialog);
  if (!choice) return;
  const wxString stored = KnownLanguage(now.Text(settings::Language));
  choice->Clear();
  for (const LanguageOffer& offer : LanguageOffers()) {
    choice->Append(offer.name);
    if (stored == offer.code) choice->SetSelection(static_cast<int>(choice->GetCount()) - 1);
  }
}

void TakeLanguageOption(wxWindow& dialog, Preferences& edited,
                        std::vector<settings::Setting>& rows) {
  wxChoice* choice = Choice(dialog);
  if (!choice) return;
  const int n = choice->GetSelection();
  const std::vector<LanguageOffer> offers = LanguageOffers();
  if (n < 0 || n >= static_cast<int>(offers.size())) return;
  edited.Set(settings::Language, offers[static_cast<size_t>(n)].code);
  rows.push_back(settings::Language);
}
