// The program's Speex tuning reaches libspeex exactly as documented.
#include <gtest/gtest.h>
#include <speex/speex.h>

#include "media/speex_codec.h"

namespace kalvane::media {
namespace {

struct Encoder {
  Encoder() : st(speex_encoder_init(&speex_nb_mode)) {}
  ~Encoder() { speex_encoder_destroy(st); }
  int get(int request) {
    spx_int32_t v = -12345;
    speex_encoder_ctl(st, request, &v);
    return v;
  }
  void* st;
};

struct Case {
  const char* name;
  SpeexSettings settings;
  // Expected: -1 means "what an untouched encoder reports"; for quality,
  // the bit rate of an encoder set to that quality directly.
  int complexity, vbr, abr;
  float quality;  // <0: untouched
  int bitrate;    // <0: follows quality
};
// Test names and messages show the case, not its bytes (which hold
// pointers and change on every build).
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SpeexTuning : public ::testing::TestWithParam<Case> {};

TEST_P(SpeexTuning, ReadBackFromTheEncoder) {
  const Case& k = GetParam();
  Encoder e;
  configure_speex_encoder(e.st, k.settings);
  EXPECT_EQ(e.get(SPEEX_GET_COMPLEXITY), k.complexity);
  EXPECT_EQ(e.get(SPEEX_GET_VBR), k.vbr);
  EXPECT_EQ(e.get(SPEEX_GET_ABR), k.abr);
  Encoder reference;
  if (k.bitrate >= 0) {
    spx_int32_t rate = k.bitrate;
    speex_encoder_ctl(reference.st, SPEEX_SET_BITRATE, &rate);
  } else if (k.quality >= 0 && !k.vbr) {
    spx_int32_t q = static_cast<spx_int32_t>(k.quality);
    speex_encoder_ctl(reference.st, SPEEX_SET_QUALITY, &q);
  }
  if (!k.vbr) {
    EXPECT_EQ(e.get(SPEEX_GET_BITRATE), reference.get(SPEEX_GET_BITRATE));
  }
  if (k.vbr && k.quality >= 0) {
    float q = -1;
    speex_encoder_ctl(e.st, SPEEX_GET_VBR_QUALITY, &q);
    EXPECT_FLOAT_EQ(q, k.quality);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SpeexTuning,
    ::testing::Values(
        // (enhance, quality, bitrate, vbr, abr, complexity)
        Case{"program_defaults", {1, 8.0f, 9000, 0, 0, 3}, 3, 0, 0, 8.0f, 9000},
        Case{"codec_keeps_its_own", {1, -1.0f, -1000, 0, 0, 3}, 3, 0, 0, -1.0f, -1},
        Case{"quality_only", {0, 4.0f, -1000, 0, 0, 5}, 5, 0, 0, 4.0f, -1},
        Case{"vbr_quality", {1, 6.0f, -1000, 1, 0, 2}, 2, 1, 0, 6.0f, -1},
        // ABR runs on VBR inside the codec.
        Case{"abr", {1, -1.0f, -1000, 0, 16000, 4}, 4, 1, 16000, -1.0f, -1}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(SpeexTuning, EnhancementAlwaysSetOnTheDecoder) {
  for (int enh : {0, 1}) {
    void* dec = speex_decoder_init(&speex_nb_mode);
    SpeexSettings s;
    s.decode_enhance = enh;
    configure_speex_decoder(dec, s);
    spx_int32_t v = -1;
    speex_decoder_ctl(dec, SPEEX_GET_ENH, &v);
    EXPECT_EQ(v, enh);
    speex_decoder_destroy(dec);
  }
}

TEST(SpeexTuning, BitRateShapesThePayload) {
  // 8000 bit/s is 160 bits, 20 bytes per 20 ms frame.
  auto enc = make_speex_encoder(SpeexSettings{1, -1.0f, 8000, 0, 0, 3});
  Frame f{};
  for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<int16_t>((i % 40) * 300 - 6000);
  uint8_t buf[200];
  EXPECT_EQ(enc->encode(f, buf, sizeof buf), 20u);
}

}  // namespace
}  // namespace kalvane::media
