// The Misc page's check boxes that are one setting each: "Show desktop
// notifications" (Notifications), "Intercom calls open under Do Not
// Disturb" (IntercomInDnd) and "Ask before dialling a link another program
// hands over" (AskBeforeLinks) and "Record every call once it is answered"
// (AlwaysRecord); each box is named after its key. A layout
// without a box leaves its setting alone.
#pragma once

#include <vector>

#include "app/Preferences.h"

class wxWindow;

void LoadMiscOptions(wxWindow& dialog, const Preferences& now);
// The boxes' states into `edited`, their rows added to `rows`.
void TakeMiscOptions(wxWindow& dialog, Preferences& edited, std::vector<settings::Setting>& rows);
