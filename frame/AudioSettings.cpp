/*
 * Ties each audio setting's place in the settings file to a member of the window, and loads them
 * all in one pass. Flag and Number build the rows of one shared table, each leaving null the
 * member pointer that does not apply. Read walks that table and lets the null choose how a value
 * is stored, so a new setting needs a row but no change to Read.
 */
#include "frame/AudioSettings.h"

#include <wx/fileconf.h>

#include "frame/MyFrame.h"

namespace audio_settings {

namespace {

// Leaves number null, which sends Read down its yes/no branch.
Setting Flag(Page page, const char* group, const char* key, long fallback, bool MyFrame::*member) {
  return {page, group, key, fallback, member, nullptr, true};
}

Setting Number(Page page, const char* group, const char* key, long fallback, int MyFrame::*member,
               bool hasControl = true) {
  return {page, group, key, fallback, nullptr, member, hasControl};
}

constexpr Page kFilters = Page::Filters;
constexpr Page kCodecs = Page::Codecs;
constexpr const char* kPrefs = "/Prefs";
constexpr const char* kCodecGroup = "/Codecs";
constexpr const char* kSpeex = "/Codecs/SpeexTune";

}  // namespace

// Built on the first call and kept until the program ends, so the reference stays valid.
const std::vector<Setting>& Table() {
  // The order is the order in which a new settings file gets its entries.
  static const std::vector<Setting> table = {
      Flag(kFilters, kPrefs, "AGC", 0, &MyFrame::AGC),
      Flag(kFilters, kPrefs, "AAGC", 1, &MyFrame::AAGC),
      Flag(kFilters, kPrefs, "CN", 1, &MyFrame::CN),
      Flag(kFilters, kPrefs, "NoiseReduce", 1, &MyFrame::NoiseReduce),
      Flag(kFilters, kPrefs, "EchoCancel", 0, &MyFrame::EchoCancel),
      Flag(kCodecs, kCodecGroup, "AllowuLaw", 0, &MyFrame::AllowuLaw),
      Flag(kCodecs, kCodecGroup, "AllowaLaw", 0, &MyFrame::AllowaLaw),
      Flag(kCodecs, kCodecGroup, "AllowGSM", 1, &MyFrame::AllowGSM),
      Flag(kCodecs, kCodecGroup, "AllowSpeex", 0, &MyFrame::AllowSpeex),
      Flag(kCodecs, kCodecGroup, "AllowiLBC", 0, &MyFrame::AllowiLBC),
      // Wideband; a settings file from before they existed leaves them allowed.
      Flag(kCodecs, kCodecGroup, "AllowG722", 1, &MyFrame::AllowG722),
      Flag(kCodecs, kCodecGroup, "AllowSpeexWB", 1, &MyFrame::AllowSpeexWB),
      Flag(kCodecs, kCodecGroup, "AllowOpus", 1, &MyFrame::AllowOpus),
      Number(kCodecs, kCodecGroup, "Preferred", IAXC_FORMAT_GSM, &MyFrame::Preferred, false),
      Flag(kCodecs, kSpeex, "SPXTune", 0, &MyFrame::SPXTune),
      Flag(kCodecs, kSpeex, "SPXEnhance", 1, &MyFrame::SPXEnhance),
      Number(kCodecs, kSpeex, "SPXQuality", -1, &MyFrame::SPXQuality),
      Number(kCodecs, kSpeex, "SPXBitrate", 9, &MyFrame::SPXBitrate),
      Number(kCodecs, kSpeex, "SPXABR", 0, &MyFrame::SPXABR),
      Flag(kCodecs, kSpeex, "SPXVBR", 0, &MyFrame::SPXVBR),
      Number(kCodecs, kSpeex, "SPXComplexity", 3, &MyFrame::SPXComplexity),
  };
  return table;
}

void Read(wxFileConfig& config, MyFrame& frame) {
  for (const Setting& row : Table()) {
    // The groups are absolute paths, so no row depends on the one before; config is left in the
    // last row's group, /Codecs/SpeexTune.
    config.SetPath(row.group);
    const long value = config.Read(row.key, row.fallback);
    // With no entries in the file, AllowGSM falls back to 1 and becomes true, while SPXQuality,
    // whose flag is null, gets -1 as a number.
    if (row.flag)
      frame.*row.flag = value != 0;
    else
      frame.*row.number = static_cast<int>(value);
  }
}

}  // namespace audio_settings
