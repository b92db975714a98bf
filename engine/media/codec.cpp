#include "media/codec.h"

#include "iaxc.h"

namespace kalvane::media {
namespace {

// iLBC is absent: Debian ships no library for it, so it is never offered.
const CodecInfo kCodecs[] = {
    {IAXC_FORMAT_ULAW, "u-law", kSampleRate, 160, make_ulaw_encoder, make_ulaw_decoder},
    {IAXC_FORMAT_ALAW, "a-law", kSampleRate, 160, make_alaw_encoder, make_alaw_decoder},
    {IAXC_FORMAT_GSM, "GSM", kSampleRate, 33, make_gsm_encoder, make_gsm_decoder},
    {IAXC_FORMAT_SPEEX, "Speex", kSampleRate, 0, make_speex_encoder, make_speex_decoder},
    {IAXC_FORMAT_G722, "G.722", kWideRate, 160, make_g722_encoder, make_g722_decoder},
    {IAXC_FORMAT_SPEEX16, "Speex WB", kWideRate, 0, make_speex_wb_encoder, make_speex_wb_decoder},
    {IAXC_FORMAT_OPUS, "Opus", kWideRate, 0, make_opus_encoder, make_opus_decoder},
};

}  // namespace

const CodecInfo* find_codec(int format) {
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
  const CodecInfo* c = find_codec(format);
  return c ? c->rate : kSampleRate;
}

}  // namespace kalvane::media
