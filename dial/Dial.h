// Places a call from a dial entry ("number" or "account part/number").
#pragma once

#include <wx/string.h>

void Dial(wxString entry);
