/*
 * Looks up audio formats in one constant table whose rows carry the factories for each codec, so a
 * row added there reaches the lookup, the mask and the rate together.
 */
#include "media/codec.h"

#include "protocol/format_bits.h"

namespace kalvane::media {

namespace fmt = proto::format;
namespace {

// iLBC is absent: Debian ships no library for it, so it is never offered.
const CodecInfo kCodecs[] = {
    {fmt::kUlaw, "u-law", kSampleRate, 160, make_ulaw_encoder, make_ulaw_decoder},
    {fmt::kAlaw, "a-law", kSampleRate, 160, make_alaw_encoder, make_alaw_decoder},
    {fmt::kGsm, "GSM", kSampleRate, 33, make_gsm_encoder, make_gsm_decoder},
    {fmt::kSpeex, "Speex", kSampleRate, 0, make_speex_encoder, make_speex_decoder},
    {fmt::kG722, "G.722", kWideRate, 160, make_g722_encoder, make_g722_decoder},
    {fmt::kSpeex16, "Speex WB", kWideRate, 0, make_speex_wb_encoder, make_speex_wb_decoder},
    {fmt::kOpus, "Opus", kWideRate, 0, make_opus_encoder, make_opus_decoder},
};

}  // namespace

const CodecInfo* find_codec(int format) {
  // Equality, not a bit test: a mask of several formats finds no row.
  for (const auto& c : kCodecs)
    if (c.format == format) return &c;
  return nullptr;
}

int codec_formats() {
  int mask = 0;
  for (const auto& c : kCodecs) mask |= c.format;
  return mask;
}

int codec_rate(int format) {
  // An unknown format also gets kSampleRate, so the rate alone does not show that a codec exists.
  const CodecInfo* c = find_codec(format);
  return c ? c->rate : kSampleRate;
}

}  // namespace kalvane::media
