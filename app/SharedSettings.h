// One parsed copy of the settings for the places that read them often (the
// call list on every call event, start-up, dialling): parsed again only when
// the file has changed since, so a large phone book is read once per change
// and not once per event. Writers through it must Flush() at once.
#pragma once

#include <memory>

#include "app/Settings.h"

// Read by absolute keys: nothing sets its path (Subgroups() puts it back).
// The settings themselves are read through the model (app/Preferences.h),
// which reads this copy. A copy held stays valid after the file changed.
std::shared_ptr<SettingsFile> SharedSettings();

// Flushes a change made through SharedSettings(); the copy stays current
// without being parsed again.
void FlushSharedSettings();
