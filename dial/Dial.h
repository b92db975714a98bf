// Places calls: the one road from a dial entry to the engine.
#pragma once

#include <wx/string.h>

class wxFileConfig;

// Dials "number" or "account part/number" (see dial/DialString.h) with the
// default account when no account part is given. An empty entry does
// nothing; a dial string too long for the engine is refused in the status bar.
void Dial(wxString entry);

// Why a call was not placed: in the status bar, or logged while there is no
// window.
void TellNotDialled(const wxString& message);

// The Extension of the Phone Book entry of that name; "" when there is none
// or the name is no plain entry name.
wxString PhoneBookExtension(wxFileConfig& config, const wxString& entryName);
