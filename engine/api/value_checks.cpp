// The layers below api keep their own copies of the C interface's values
// (they do not see iaxc.h); the engine hands them through unchanged, so they
// must agree.
#include "iaxc.h"
#include "media/input_processor.h"
#include "protocol/format_bits.h"
#include "protocol/text.h"
#include "session/codes.h"
#include "sound/driver.h"

namespace kalvane::api {
namespace {

namespace fmt = proto::format;
// Checked by the compiler, so a mismatch stops the build and costs nothing at run time. Only the
// pairs listed are compared: a format added on both sides needs its own term here. The last pair
// is the upper limit of a range, not a codec, and its two names differ.
static_assert(fmt::kG723_1 == IAXC_FORMAT_G723_1 && fmt::kGsm == IAXC_FORMAT_GSM &&
              fmt::kUlaw == IAXC_FORMAT_ULAW && fmt::kAlaw == IAXC_FORMAT_ALAW &&
              fmt::kG726 == IAXC_FORMAT_G726 && fmt::kAdpcm == IAXC_FORMAT_ADPCM &&
              fmt::kSlinear == IAXC_FORMAT_SLINEAR && fmt::kLpc10 == IAXC_FORMAT_LPC10 &&
              fmt::kG729a == IAXC_FORMAT_G729A && fmt::kSpeex == IAXC_FORMAT_SPEEX &&
              fmt::kIlbc == IAXC_FORMAT_ILBC && fmt::kG722 == IAXC_FORMAT_G722 &&
              fmt::kSlinear16 == IAXC_FORMAT_SLINEAR16 && fmt::kSpeex16 == IAXC_FORMAT_SPEEX16 &&
              fmt::kOpus == IAXC_FORMAT_OPUS && fmt::kMaxNarrowband == IAXC_FORMAT_MAX_AUDIO);

namespace filter = media::filter;
// The media layer tests these bits itself, so a differing value would switch on another filter
// than the caller asked for.
static_assert(filter::kDenoise == IAXC_FILTER_DENOISE && filter::kAgc == IAXC_FILTER_AGC &&
              filter::kEcho == IAXC_FILTER_ECHO && filter::kAagc == IAXC_FILTER_AAGC &&
              filter::kComfortNoise == IAXC_FILTER_CN);

namespace caps = sound::device_caps;
// The default flags are values of their own beside the capability flags, so each of the six is
// compared separately.
static_assert(caps::kInput == IAXC_AD_INPUT && caps::kOutput == IAXC_AD_OUTPUT &&
              caps::kRing == IAXC_AD_RING && caps::kInputDefault == IAXC_AD_INPUT_DEFAULT &&
              caps::kOutputDefault == IAXC_AD_OUTPUT_DEFAULT &&
              caps::kRingDefault == IAXC_AD_RING_DEFAULT);
// driver_kind() compares the engine's audio mode with sound::kFile; were the two to differ, a
// caller asking for file audio would get the sound card.
static_assert(sound::kSoundCard == IAXC_AUDIO_SOUNDCARD && sound::kFile == IAXC_AUDIO_FILE);

namespace text = session::text_type;
static_assert(text::kStatus == IAXC_TEXT_TYPE_STATUS && text::kNotice == IAXC_TEXT_TYPE_NOTICE &&
              text::kError == IAXC_TEXT_TYPE_ERROR && text::kIax == IAXC_TEXT_TYPE_IAX);

// The event buffer is one byte longer than the longest text, which leaves room for a C string's
// terminating zero.
static_assert(proto::kMaxTextBytes == IAXC_MAX_FIELD && IAXC_EVENT_BUFSIZ == IAXC_MAX_FIELD + 1);

namespace state = session::call_state;
// kFree is compared here but left out of the overlap test below, which ORs the other six states
// and masks them with the engine's three; a single shared bit makes the result nonzero and fails
// the build.
static_assert(state::kFree == IAXC_CALL_STATE_FREE && state::kActive == IAXC_CALL_STATE_ACTIVE &&
              state::kOutgoing == IAXC_CALL_STATE_OUTGOING &&
              state::kRinging == IAXC_CALL_STATE_RINGING &&
              state::kComplete == IAXC_CALL_STATE_COMPLETE &&
              state::kEncrypted == IAXC_CALL_STATE_ENCRYPTED &&
              state::kHeldByPeer == IAXC_CALL_STATE_HELD_BY_PEER);
// SELECTED, CONFERENCE and HELD are the engine's own: the session must not
// use those bits.
static_assert(((state::kActive | state::kOutgoing | state::kRinging | state::kComplete |
                state::kEncrypted | state::kHeldByPeer) &
               (IAXC_CALL_STATE_SELECTED | IAXC_CALL_STATE_CONFERENCE | IAXC_CALL_STATE_HELD)) ==
              0);

namespace reply = session::registration_reply;
// A differing value here would report a registration's outcome as another one.
static_assert(reply::kAck == IAXC_REGISTRATION_REPLY_ACK &&
              reply::kRejected == IAXC_REGISTRATION_REPLY_REJ &&
              reply::kTimeout == IAXC_REGISTRATION_REPLY_TIMEOUT);

namespace policy = session::encryption_policy;
// A differing value here would apply another encryption policy than the one chosen.
static_assert(policy::kOff == IAXC_ENCRYPTION_OFF &&
              policy::kIfOffered == IAXC_ENCRYPTION_IF_OFFERED &&
              policy::kRequired == IAXC_ENCRYPTION_REQUIRED);

}  // namespace
}  // namespace kalvane::api
