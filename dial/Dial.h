// Places calls: the one road from a dial entry to the engine.
#pragma once

#include <wx/string.h>

#include <string>

class wxFileConfig;

// Dials "number" or "account part/number" (see dial/DialString.h) with the
// default account when no account part is given. An empty entry does
// nothing; a dial string too long for the engine is refused in the status bar.
void Dial(wxString entry);

// The two halves of Dial for a caller that must know the outcome: the dial
// string of an entry (false with `why` when there is none or it is too
// long), then the call (false with `why` when the engine placed none).
bool PrepareDial(const wxString& entry, std::string* dialString, wxString* why);
bool PlaceCall(const std::string& dialString, wxString* why);

// Why a call was not placed: in the status bar, or logged while there is no
// window.
void TellNotDialled(const wxString& message);

// The Extension of the Phone Book entry of that name; "" when there is none
// or the name is no plain entry name.
wxString PhoneBookExtension(const wxFileConfig& config, const wxString& entryName);
