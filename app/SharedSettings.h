// One parsed copy of the settings for the places that read them often (the
// call list on every call event, start-up, dialling): parsed again only when
// the file has changed since, so a large phone book is read once per change
// and not once per event.
#pragma once

#include <memory>

#include "app/Settings.h"

// Read-only, by absolute keys: nothing writes through it or sets its path.
// A change is written to the file (OpenSettings(), or the model in
// app/Preferences.h), and the next call parses the file again, so nothing
// stale is read. A copy held stays valid after the file changed.
std::shared_ptr<const SettingsFile> SharedSettings();
