/*
 * Builds the constant rows that describe the settings and gathers them, with the codec rows, into
 * lists. Three small builders fill the fields a kind uses and leave the other default at zero or
 * empty. Table() copies the constants and makes the codec rows afresh on each call; PageRows()
 * filters that result, so the caller owns either list. A constant left out of Table() still
 * compiles, but Preferences::ReadFrom() then does not read it from the file.
 */
#include "app/PreferenceTable.h"

#include "iaxc.h"

namespace settings {

namespace {

// A flag's default is kept as a number, 0 for off and 1 for on, because Preferences stores flags
// and numbers in the same field.
Setting FlagRow(Page page, const char* group, const char* key, long fallback) {
  return {page, group, key, Kind::Flag, fallback, wxString()};
}

Setting NumberRow(Page page, const char* group, const char* key, long fallback) {
  return {page, group, key, Kind::Number, fallback, wxString()};
}

// fallbackFrom is a bare pointer that is copied along with the row, so it must point at a setting
// that lives as long as the copies do, such as the constants below.
Setting TextRow(Page page, const char* group, const char* key, const char* fallback = "",
                const Setting* fallbackFrom = nullptr) {
  return {page, group, key, Kind::Text, 0, wxString::FromUTF8(fallback), fallbackFrom};
}

// The leading slash makes Setting::Path() an absolute key, such as /Codecs/SpeexTune/SPXTune,
// whatever group the configuration object is in.
constexpr const char* kPrefs = "/Prefs";
constexpr const char* kCodecs = "/Codecs";
constexpr const char* kSpeex = "/Codecs/SpeexTune";

}  // namespace

// A const at namespace scope is private to its source file unless declared extern first. The
// header does that, so a new row needs a declaration there as well as an entry in Table().
const Setting AGC = FlagRow(Page::Filters, kPrefs, "AGC", 0);
const Setting AAGC = FlagRow(Page::Filters, kPrefs, "AAGC", 1);
const Setting CN = FlagRow(Page::Filters, kPrefs, "CN", 1);
const Setting NoiseReduce = FlagRow(Page::Filters, kPrefs, "NoiseReduce", 1);
const Setting EchoCancel = FlagRow(Page::Filters, kPrefs, "EchoCancel", 0);

// The default is a format constant from iaxc.h, not a position in the codec list.
const Setting Preferred = NumberRow(Page::Codecs, kCodecs, "Preferred", IAXC_FORMAT_GSM);
const Setting SPXTune = FlagRow(Page::Codecs, kSpeex, "SPXTune", 0);
const Setting SPXEnhance = FlagRow(Page::Codecs, kSpeex, "SPXEnhance", 1);
// -1 means "the codec's own value".
const Setting SPXQuality = NumberRow(Page::Codecs, kSpeex, "SPXQuality", -1);
const Setting SPXBitrate = NumberRow(Page::Codecs, kSpeex, "SPXBitrate", 9);
const Setting SPXABR = NumberRow(Page::Codecs, kSpeex, "SPXABR", 0);
const Setting SPXVBR = FlagRow(Page::Codecs, kSpeex, "SPXVBR", 0);
const Setting SPXComplexity = NumberRow(Page::Codecs, kSpeex, "SPXComplexity", 3);

const Setting RingTone = TextRow(Page::Audio, kPrefs, "RingTone");
const Setting RingBack = TextRow(Page::Audio, kPrefs, "RingBack");
const Setting Intercom = TextRow(Page::Audio, kPrefs, "Intercom");

const Setting Name = TextRow(Page::CallerID, kPrefs, "Name", "Kalvane User");
const Setting Number = TextRow(Page::CallerID, kPrefs, "Number", "700000000");

const Setting UseSkin = TextRow(Page::Misc, kPrefs, "UseSkin", "default");
const Setting DefaultAccount = TextRow(Page::Misc, kPrefs, "DefaultAccount");
const Setting IntercomPass = TextRow(Page::Misc, kPrefs, "IntercomPass");
const Setting nCalls = NumberRow(Page::Misc, kPrefs, "nCalls", 2);
// Off unless the user chose it: anyone on the network could ring otherwise.
const Setting AcceptDirectCalls = FlagRow(Page::Misc, kPrefs, "AcceptDirectCalls", 0);
const Setting Notifications = FlagRow(Page::Misc, kPrefs, "Notifications", 1);
// Off unless the user chose it: Do Not Disturb holds for intercom calls too.
const Setting IntercomInDnd = FlagRow(Page::Misc, kPrefs, "IntercomInDnd", 0);
const Setting AskBeforeLinks = FlagRow(Page::Misc, kPrefs, "AskBeforeLinks", 1);
// Off unless the user chose it: a recording needs the other party's consent.
const Setting AlwaysRecord = FlagRow(Page::Misc, kPrefs, "AlwaysRecord", 0);

const Setting InputDevice = TextRow(Page::Devices, kPrefs, "Input Device");
const Setting OutputDevice = TextRow(Page::Devices, kPrefs, "Output Device");
// Only the address of InputDevice is kept. Its value is looked up when the file is read, so a
// missing speaker entry takes the stored normal device, not the empty text given here.
const Setting SpeakerInputDevice =
    TextRow(Page::Devices, kPrefs, "Speaker Input Device", "", &InputDevice);
const Setting SpeakerOutputDevice =
    TextRow(Page::Devices, kPrefs, "Speaker Output Device", "", &OutputDevice);
const Setting RingDevice = TextRow(Page::Devices, kPrefs, "Ring Device");
const Setting RingOnSpeaker = FlagRow(Page::Devices, kPrefs, "RingOnSpeaker", 0);

const Setting OutputLevel = NumberRow(Page::Window, kPrefs, "OutputLevel", 70);
const Setting InputLevel = NumberRow(Page::Window, kPrefs, "InputLevel", 70);

const Setting DoNotDisturb = FlagRow(Page::Desktop, kPrefs, "DoNotDisturb", 0);
const Setting TrayHintShown = FlagRow(Page::Desktop, kPrefs, "TrayHintShown", 0);

const Setting XRCDirectory = TextRow(Page::Start, kPrefs, "XRCDirectory");
// "" follows the system; applied at the next start.
const Setting Language = TextRow(Page::Misc, kPrefs, "Language");

// The row keeps its own copy of the key text, so it does not depend on the result of AllowKey()
// afterwards.
Setting AllowSetting(const codec_table::Codec& codec) {
  return FlagRow(Page::Codecs, kCodecs, codec.AllowKey().c_str(), codec.allowedByDefault ? 1 : 0);
}

std::vector<Setting> Table() {
  std::vector<Setting> rows = {AGC, AAGC, CN, NoiseReduce, EchoCancel};
  for (const codec_table::Codec* codec : codec_table::PageRows())
    rows.push_back(AllowSetting(*codec));
  // InputDevice and OutputDevice must stay ahead of the speaker rows. ReadFrom() fills the rows in
  // this order, and a speaker row read first would take the empty default instead of the stored
  // device.
  for (const Setting* row : {&Preferred,
                             &SPXTune,
                             &SPXEnhance,
                             &SPXQuality,
                             &SPXBitrate,
                             &SPXABR,
                             &SPXVBR,
                             &SPXComplexity,
                             &RingTone,
                             &RingBack,
                             &Intercom,
                             &Name,
                             &Number,
                             &UseSkin,
                             &DefaultAccount,
                             &Language,
                             &IntercomPass,
                             &nCalls,
                             &AcceptDirectCalls,
                             &Notifications,
                             &IntercomInDnd,
                             &AskBeforeLinks,
                             &AlwaysRecord,
                             &InputDevice,
                             &OutputDevice,
                             &SpeakerInputDevice,
                             &SpeakerOutputDevice,
                             &RingDevice,
                             &RingOnSpeaker,
                             &OutputLevel,
                             &InputLevel,
                             &DoNotDisturb,
                             &TrayHintShown,
                             &XRCDirectory})
    rows.push_back(*row);
  return rows;
}

std::vector<Setting> PageRows(Page page) {
  std::vector<Setting> rows;
  // The loop keeps the vector from Table() alive, and its rows are copies, so moving them out
  // leaves the constants intact.
  for (Setting& row : Table())
    if (row.page == page) rows.push_back(std::move(row));
  return rows;
}

}  // namespace settings
