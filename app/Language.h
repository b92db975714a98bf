// The language of the program's texts: the user's locale (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG) unless the Preferences choice, the settings row
// Language (/Prefs/Language), names one. The catalogues are gettext's, kalvane.mo, looked for
// beside the program (build tree), in ../share/locale from it and in the installed locale folder.
// The choice applies at the next start: every window and table of texts is built in one language.
#pragma once

#include <wx/string.h>

#include <vector>

#include "app/PreferenceTable.h"

class Preferences;
class wxConfigBase;
class wxWindow;

struct LanguageOffer {
  const char* code;    // as stored; "" follows the system
  wxString name;       // as the list shows it: in its own language
  const char* locale;  // the C library's locale for GTK's own texts
};

// System default first, then English and the translated languages.
std::vector<LanguageOffer> LanguageOffers();

// The stored choice, "" when unset or not one of the offers; *problem (when
// given) tells of a value that is not.
wxString KnownLanguage(const wxString& stored, wxString* problem = nullptr);

// Sets the program's translations for a stored code ("" follows the
// system) before any window is built. Returns the language whose catalogue
// was loaded, "" when the texts stay the English originals.
wxString UseLanguage(const wxString& code);

// Reads the setting from the file, before the settings model is loaded,
// and calls UseLanguage; a bad value is warned about.
void ApplyLanguageSetting(const wxConfigBase& config);

// The Misc page's "Language" list (control "Language"): shown from the
// settings in force, taken into the page's edited copy with its row. A
// layout without it leaves the setting alone.
void LoadLanguageOption(wxWindow& dialog, const Preferences& now);
void TakeLanguageOption(wxWindow& dialog, Preferences& edited,
                        std::vector<settings::Setting>& rows);
