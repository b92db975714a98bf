/*
 * Reads the preferences and passes them to the engine in groups, one Apply function for each
 * group. Listen registers a callback that looks at what a commit changed and calls only the
 * functions whose settings are affected.
 */
#include "app/EngineSettings.h"

#include "app/EngineText.h"
#include "audio/SetAudioDevices.h"
#include "iaxc.h"

namespace engine_settings {

namespace {

// The filter bits the Filters page owns; the engine keeps the others.
constexpr int kPageFilters =
    IAXC_FILTER_DENOISE | IAXC_FILTER_AGC | IAXC_FILTER_ECHO | IAXC_FILTER_AAGC | IAXC_FILTER_CN;

}  // namespace

// Clears the page's bits first and then sets those that are switched on, so a filter switched off
// really goes. With engineFilters holding DENOISE and one foreign bit, and only AGC switched on,
// the result is AGC and the foreign bit.
int FilterMask(const Preferences& prefs, int engineFilters) {
  int filters = engineFilters & ~kPageFilters;
  if (prefs.Flag(settings::AGC)) filters |= IAXC_FILTER_AGC;
  if (prefs.Flag(settings::AAGC)) filters |= IAXC_FILTER_AAGC;
  if (prefs.Flag(settings::CN)) filters |= IAXC_FILTER_CN;
  if (prefs.Flag(settings::NoiseReduce)) filters |= IAXC_FILTER_DENOISE;
  if (prefs.Flag(settings::EchoCancel)) filters |= IAXC_FILTER_ECHO;
  return filters;
}

void ApplyFilters(const Preferences& prefs) {
  iaxc_set_filters(FilterMask(prefs, iaxc_get_filters()));
}

void ApplyCodecs(const Preferences& prefs) {
  iaxc_set_formats(static_cast<int>(prefs.Number(settings::Preferred)), prefs.AllowedFormats());
  // With SPXTune off the formats are still set, but no Speex values are sent.
  if (!prefs.Flag(settings::SPXTune)) return;
  // Bitrate and ABR are scaled by 1000 on the way: a setting of 8 is passed as 8000.
  iaxc_set_speex_settings(prefs.Flag(settings::SPXEnhance) ? 1 : 0,
                          static_cast<float>(prefs.Number(settings::SPXQuality)),
                          static_cast<int>(prefs.Number(settings::SPXBitrate) * 1000),
                          prefs.Flag(settings::SPXVBR) ? 1 : 0,
                          static_cast<int>(prefs.Number(settings::SPXABR) * 1000),
                          static_cast<int>(prefs.Number(settings::SPXComplexity)));
}

void ApplyCallerID(const Preferences& prefs) {
  iaxc_set_callerid(EngineText(prefs.Text(settings::Name)).c_str(),
                    EngineText(prefs.Text(settings::Number)).c_str());
}

void ApplyDirectCalls(const Preferences& prefs) {
  iaxc_set_accept_direct_calls(prefs.Flag(settings::AcceptDirectCalls) ? 1 : 0);
}

void ApplyDevices(const Preferences& prefs) {
  SetAudioDevices(prefs.Text(settings::InputDevice), prefs.Text(settings::OutputDevice),
                  prefs.Text(settings::RingDevice));
}

std::unique_ptr<prefs::Listening> Listen() {
  return std::make_unique<prefs::Listening>([](const Preferences& now, const prefs::Change& c) {
    // These are separate tests, not a chain, because one commit may change several groups.
    if (c.HasPage(settings::Page::Filters)) ApplyFilters(now);
    if (c.HasPage(settings::Page::Codecs)) ApplyCodecs(now);
    // Name and number go to the engine in one call, so a change to either sends both; the three
    // devices below work the same way.
    if (c.Has(settings::Name) || c.Has(settings::Number)) ApplyCallerID(now);
    if (c.Has(settings::AcceptDirectCalls)) ApplyDirectCalls(now);
    if (c.Has(settings::InputDevice) || c.Has(settings::OutputDevice) ||
        c.Has(settings::RingDevice))
      ApplyDevices(now);
  });
}

}  // namespace engine_settings
