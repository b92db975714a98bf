// Tokenising of an account text for registration.
#pragma once

#include <wx/string.h>

#include <vector>

// Splits at every ':' and '@'. A token before a delimiter counts even when
// empty; the text after the last delimiter counts only when not empty. Three
// tokens mean the direct form user:password@host.
std::vector<wxString> SplitAccountText(const wxString& text);
