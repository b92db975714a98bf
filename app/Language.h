// The language of the program's texts: the user's locale (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG) unless the Preferences choice, /Prefs/Language, names
// one. The catalogues are gettext's, kalvane.mo, looked for beside the
// program (build tree), in ../share/locale from it and in the installed
// locale folder. The choice applies at the next start: every window and
// table of texts is built in one language.
#pragma once

#include <wx/string.h>

#include <vector>

class wxConfigBase;
class wxWindow;

constexpr const char* kLanguageKey = "/Prefs/Language";

struct LanguageOffer {
  const char* code;    // as stored; "" follows the system
  wxString name;       // as the list shows it: in its own language
  const char* locale;  // the C library's locale for GTK's own texts
};

// System default first, then English and the translated languages.
std::vector<LanguageOffer> LanguageOffers();

// The stored choice, "" when unset or not one of the offers; *problem (when
// given) tells of a value that is not.
wxString StoredLanguage(wxConfigBase& config, wxString* problem = nullptr);

// Sets the program's translations for a stored code ("" follows the
// system) before any window is built. Returns the language whose catalogue
// was loaded, "" when the texts stay the English originals.
wxString UseLanguage(const wxString& code);

// Reads the setting and calls UseLanguage; a bad value is warned about.
void ApplyLanguageSetting(wxConfigBase& config);

// The Misc page's "Language" list (control "Language"). A layout without it
// leaves the setting alone.
void LoadLanguageOption(wxWindow& dialog, wxConfigBase& config);
void SaveLanguageOption(wxWindow& dialog, wxConfigBase& config);
