// What the window's buttons and the directory stand for, as plain functions.
#pragma once

#include <wx/string.h>

#include <functional>

// The Extension of a Phone Book entry by entry name, "" when none.
using PhoneBookLookup = std::function<wxString(const wxString& entryName)>;

// A name that may be used as one settings group below a directory group:
// not empty, not "." or "..", no "/" (which would reach other groups).
bool IsPlainEntryName(const wxString& name);

// A One Touch Extension: a name in double quotes stands for the Extension of
// that Phone Book entry; anything else is dialled as it stands.
wxString ResolveOneTouch(const wxString& extension, const PhoneBookLookup& phoneBook);

// The text of the Extension box: a Phone Book name dials that entry's
// Extension when it has one; anything else is dialled as typed.
wxString ResolveDialEntry(const wxString& text, const PhoneBookLookup& phoneBook);

// The DTMF digit of a keypad button ("KP0".."KP9", "KPSTAR", "KPPOUND"),
// or 0 for any other name.
char KeypadDigit(const wxString& buttonName);

// The One Touch entry of a button named "0".."11", or -1.
int OneTouchNumber(const wxString& buttonName);
constexpr int kOneTouchButtons = 12;
