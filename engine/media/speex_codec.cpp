// Speex narrowband (8 kHz) and wideband (16 kHz) through libspeex. A payload
// may carry several frames; the decoder's own concealment bridges lost ones.
#include "media/speex_codec.h"

#include <speex/speex.h>

#include <cmath>

namespace kalvane::media {

// Order matters here: in libspeex a bitrate request picks a quality step itself, and a non-zero
// ABR turns VBR on and picks its own quality, so a later setting overrides an earlier one. A
// negative quality or bitrate, or an ABR of 0 or less, leaves that control untouched.
void configure_speex_encoder(void* st, const SpeexSettings& s) {
  spx_int32_t complexity = s.complexity;
  speex_encoder_ctl(st, SPEEX_SET_COMPLEXITY, &complexity);
  spx_int32_t vbr = s.vbr ? 1 : 0;
  speex_encoder_ctl(st, SPEEX_SET_VBR, &vbr);
  if (s.quality >= 0) {
    // The ctl call takes an untyped pointer, so the variable must have the type the request reads:
    // a float for VBR quality, a 32-bit integer for plain quality. Without VBR, 7.6 is rounded to
    // 8.
    if (vbr) {
      float q = s.quality;
      speex_encoder_ctl(st, SPEEX_SET_VBR_QUALITY, &q);
    } else {
      spx_int32_t q = static_cast<spx_int32_t>(std::lround(s.quality));
      speex_encoder_ctl(st, SPEEX_SET_QUALITY, &q);
    }
  }
  if (s.bitrate >= 0) {
    spx_int32_t rate = s.bitrate;
    speex_encoder_ctl(st, SPEEX_SET_BITRATE, &rate);
  }
  if (s.abr > 0) {
    spx_int32_t abr = s.abr;
    speex_encoder_ctl(st, SPEEX_SET_ABR, &abr);
  }
}

void configure_speex_decoder(void* st, const SpeexSettings& s) {
  spx_int32_t enh = s.decode_enhance ? 1 : 0;
  speex_decoder_ctl(st, SPEEX_SET_ENH, &enh);
}

namespace {

// libspeex's bit buffer, initialised and destroyed with its owner.
struct Bits {
  Bits() { speex_bits_init(&b); }
  ~Bits() { speex_bits_destroy(&b); }
  // SpeexBits holds a heap buffer, so a plain copy would lead to freeing it twice.
  Bits(const Bits&) = delete;
  Bits& operator=(const Bits&) = delete;
  SpeexBits b;
};

// One 20 ms frame in each mode.
size_t mode_frame(const SpeexMode* mode) {
  return mode == &speex_wb_mode ? frame_samples(kWideRate) : kFrameSamples;
}

class SpeexEncoder : public Encoder {
 public:
  SpeexEncoder(const SpeexMode* mode, const SpeexSettings& s)
      : st_(speex_encoder_init(mode)), n_(mode_frame(mode)) {
    if (st_) configure_speex_encoder(st_, s);
  }
  ~SpeexEncoder() override {
    if (st_) speex_encoder_destroy(st_);
  }
  size_t encode(const int16_t* pcm, uint8_t* out, size_t cap) override {
    if (!st_) return 0;
    // Drops the previous frame's bits, which would otherwise be sent again ahead of this one.
    speex_bits_reset(&bits_.b);
    spx_int16_t in[kMaxFrameSamples];
    // libspeex takes a non-const input and may overwrite it, so it gets a copy; pcm must hold n_
    // samples.
    std::copy(pcm, pcm + n_, in);
    speex_encode_int(st_, in, &bits_.b);
    const int n = speex_bits_write(&bits_.b, reinterpret_cast<char*>(out), static_cast<int>(cap));
    return n > 0 ? static_cast<size_t>(n) : 0;
  }

 private:
  void* st_;
  size_t n_;
  Bits bits_;
};

class SpeexDecoder : public Decoder {
 public:
  SpeexDecoder(const SpeexMode* mode, const SpeexSettings& s)
      : st_(speex_decoder_init(mode)), n_(mode_frame(mode)) {
    if (st_) configure_speex_decoder(st_, s);
  }
  ~SpeexDecoder() override {
    if (st_) speex_decoder_destroy(st_);
  }
  bool decode(const uint8_t* data, size_t len, std::vector<int16_t>& pcm) override {
    if (!st_ || len == 0) return false;
    speex_bits_read_from(&bits_.b, const_cast<char*>(reinterpret_cast<const char*>(data)),
                         static_cast<int>(len));
    bool any = false;
    // Frames follow one another; fewer than 5 bits left is padding.
    for (int guard = 0; guard < 16 && speex_bits_remaining(&bits_.b) >= 5; ++guard) {
      spx_int16_t out[kMaxFrameSamples];
      // Non-zero means the end of the stream or corrupt data; frames already appended stay in pcm
      // and still count as success.
      if (speex_decode_int(st_, &bits_.b, out) != 0) break;
      pcm.insert(pcm.end(), out, out + n_);
      any = true;
    }
    return any;
  }
  void conceal(int16_t* pcm) override {
    spx_int16_t out[kMaxFrameSamples] = {};
    // A null bit buffer tells libspeex that the frame was lost: it extrapolates from its state and
    // advances it, so calls must follow playout order. Without a state the zeroed buffer gives
    // silence.
    if (st_) speex_decode_int(st_, nullptr, out);
    std::copy(out, out + n_, pcm);
  }

 private:
  void* st_;
  size_t n_;
  Bits bits_;
};

}  // namespace

// The result is not null even if libspeex gave no state; encode() then returns 0.
std::unique_ptr<Encoder> make_speex_encoder(const SpeexSettings& s) {
  return std::make_unique<SpeexEncoder>(&speex_nb_mode, s);
}
std::unique_ptr<Decoder> make_speex_decoder(const SpeexSettings& s) {
  return std::make_unique<SpeexDecoder>(&speex_nb_mode, s);
}
std::unique_ptr<Encoder> make_speex_wb_encoder(const SpeexSettings& s) {
  return std::make_unique<SpeexEncoder>(&speex_wb_mode, s);
}
std::unique_ptr<Decoder> make_speex_wb_decoder(const SpeexSettings& s) {
  return std::make_unique<SpeexDecoder>(&speex_wb_mode, s);
}

}  // namespace kalvane::media
