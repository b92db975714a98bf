// The Misc page's local UDP port (setting /Prefs/LocalPort) and, beside it,
// the port the engine uses now when that is another one. A layout without
// the field leaves the setting alone. The port takes effect at the next
// start.
#pragma once

class wxFileConfig;
class wxWindow;

void LoadLocalPortOption(wxWindow& dialog, const wxFileConfig& config);
void SaveLocalPortOption(wxWindow& dialog, wxFileConfig& config);
