// The one place that hands the settings to the engine: filters, formats,
// Speex tuning, caller ID, direct calls and the sound devices. Listen()
// makes it follow every commit of the preferences; the Apply functions are
// also what start-up and the main window's entry points call.
#pragma once

#include <memory>

#include "app/Preferences.h"

namespace engine_settings {

// The filter mask for the engine: the engine's own higher bits kept.
int FilterMask(const Preferences& prefs, int engineFilters);

void ApplyFilters(const Preferences& prefs);
void ApplyCodecs(const Preferences& prefs);
void ApplyCallerID(const Preferences& prefs);
void ApplyDirectCalls(const Preferences& prefs);
// The normal pair and the ring device (the speaker key switches pairs).
void ApplyDevices(const Preferences& prefs);

// Follows commits until the returned object goes.
std::unique_ptr<prefs::Listening> Listen();

}  // namespace engine_settings
