// Every user setting once: its settings group and key, its type and its
// default, and the dialog page that edits it. The Allow setting of each codec
// on the Codecs page comes from the codec table (app/CodecTable.h). The keys
// and groups are those of the settings file, which reads as it always has.
#pragma once

#include <wx/string.h>

#include <string>
#include <vector>

#include "app/CodecTable.h"

namespace settings {

enum class Kind { Flag, Number, Text };
// Who edits a setting; a page's Save writes its rows.
enum class Page { Audio, CallerID, Misc, Filters, Codecs, Devices, Window, Desktop, Start };

struct Setting {
  Page page;
  std::string group;  // "/Prefs", "/Codecs", ...
  std::string key;
  Kind kind;
  long number;    // default of a flag or number
  wxString text;  // default of a text
  // A text missing from the file takes this setting's value as read (the
  // speaker pair defaults to the normal pair).
  const Setting* fallbackFrom = nullptr;

  std::string Path() const { return group + "/" + key; }
};

extern const Setting AGC, AAGC, CN, NoiseReduce, EchoCancel;
extern const Setting Preferred, SPXTune, SPXEnhance, SPXQuality, SPXBitrate, SPXABR, SPXVBR,
    SPXComplexity;
extern const Setting RingTone, RingBack, Intercom;
extern const Setting Name, Number;
extern const Setting UseSkin, DefaultAccount, IntercomPass, nCalls, AcceptDirectCalls,
    Notifications, IntercomInDnd, AskBeforeLinks, AlwaysRecord;
extern const Setting InputDevice, OutputDevice, SpeakerInputDevice, SpeakerOutputDevice, RingDevice,
    RingOnSpeaker;
extern const Setting OutputLevel, InputLevel;
extern const Setting DoNotDisturb, TrayHintShown;
extern const Setting XRCDirectory;
extern const Setting Language;  // the windows' language (app/Language.h)

// The Allow setting of a codec of the Codecs page.
Setting AllowSetting(const codec_table::Codec& codec);

// Every setting, in the order a new settings file gets them; the codec rows
// follow the codec table as it is now.
std::vector<Setting> Table();
// The rows one page edits, in table order.
std::vector<Setting> PageRows(Page page);

}  // namespace settings
