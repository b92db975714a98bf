// One Touch entries are kept under numbers counted from 0 (the buttons "0",
// "1", ... of the layouts and the /OT/<n> groups of the settings file);
// people see them counted from 1.
#pragma once

#include <wx/string.h>

// The number shown for the entry kept under `key`: "0" shows as "1". A key
// written by hand that is no plain number ("007", "x", "-1") shows as it is.
wxString OneTouchShown(const wxString& key);

// The key of the entry shown as `shown`; the inverse of OneTouchShown.
wxString OneTouchKey(const wxString& shown);

// The kept number of a plain key ("0" -> 0), -1 for a key written by hand.
long OneTouchIndex(const wxString& key);
