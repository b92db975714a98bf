// The Misc page's "Show desktop notifications" box (setting
// /Prefs/Notifications). A layout without the box leaves the setting alone.
#pragma once

class wxFileConfig;
class wxWindow;

void LoadNotificationsOption(wxWindow& dialog, wxFileConfig& config);
void SaveNotificationsOption(wxWindow& dialog, wxFileConfig& config);
// Switches the running window's notifications to the box's state.
void ApplyNotificationsOption(wxWindow& dialog);
