// The Misc page's check boxes that are one setting each: "Show desktop
// notifications" (/Prefs/Notifications), "Intercom calls open under Do Not
// Disturb" (/Prefs/IntercomInDnd) and "Ask before dialling a link another
// program hands over" (/Prefs/AskBeforeLinks). A layout without a box leaves
// its setting alone.
#pragma once

class wxFileConfig;
class wxWindow;

void LoadMiscOptions(wxWindow& dialog, wxFileConfig& config);
void SaveMiscOptions(wxWindow& dialog, wxFileConfig& config);
// Hands the boxes' states to the running window.
void ApplyMiscOptions(wxWindow& dialog);
