// Codecs: one small table entry per IAX2 audio format. Each call owns its own
// encoder and decoder, because the speech codecs keep state between frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/frame.h"

namespace kalvane::media {

// Speex tuning as the program hands it over; negative quality or bit rate and
// an ABR of 0 leave the codec's own choice.
struct SpeexSettings {
  int decode_enhance = 1;
  float quality = -1.0f;
  int bitrate = -1;
  int vbr = 0;
  int abr = 0;
  int complexity = 3;
};

// Coders work on 20 ms frames at their codec's rate (CodecInfo::rate).
class Encoder {
 public:
  virtual ~Encoder() = default;
  // Encodes one 20 ms frame into `out` (room for `cap` bytes); returns the
  // payload length, 0 on failure.
  virtual size_t encode(const int16_t* pcm, uint8_t* out, size_t cap) = 0;
  size_t encode(const Frame& pcm, uint8_t* out, size_t cap) { return encode(pcm.data(), out, cap); }
  // The loss (percent) the far end is expected to see, for coders that can
  // protect against it.
  virtual void set_expected_loss(int /*percent*/) {}
  // Silence may be left out (discontinuous transmission).
  virtual void set_dtx(bool /*on*/) {}
};

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Decodes every frame of one payload, appending the samples to `pcm`.
  // Returns false when the payload holds no decodable frame.
  virtual bool decode(const uint8_t* data, size_t len, std::vector<int16_t>& pcm) = 0;
  // Produces one frame standing in for a lost one.
  virtual void conceal(int16_t* pcm) = 0;
  void conceal(Frame& pcm) { conceal(pcm.data()); }
  // Rebuilds a lost frame from the redundancy carried in the payload that
  // follows it; false when the codec carries none (then conceal).
  virtual bool recover(const uint8_t* /*next*/, size_t /*len*/, int16_t* /*pcm*/) { return false; }
  // True when recover() can work: the playout then keeps the next frame in
  // hand while packets are being lost.
  virtual bool has_redundancy() const { return false; }
};

struct CodecInfo {
  int format;  // proto::format bit
  const char* name;
  int rate;            // samples per second of the audio it codes
  size_t frame_bytes;  // payload of one 20 ms frame; 0: variable
  std::unique_ptr<Encoder> (*make_encoder)(const SpeexSettings&);
  std::unique_ptr<Decoder> (*make_decoder)(const SpeexSettings&);
};

// The codec for one format bit, or null when this engine has none for it.
const CodecInfo* find_codec(int format);
// Every format bit with a codec.
int codec_formats();
// The audio rate of a format: 16000 for the wideband codecs, else 8000.
int codec_rate(int format);

// Per-format factories (one file each).
std::unique_ptr<Encoder> make_ulaw_encoder(const SpeexSettings&);
std::unique_ptr<Decoder> make_ulaw_decoder(const SpeexSettings&);
std::unique_ptr<Encoder> make_alaw_encoder(const SpeexSettings&);
std::unique_ptr<Decoder> make_alaw_decoder(const SpeexSettings&);
std::unique_ptr<Encoder> make_gsm_encoder(const SpeexSettings&);
std::unique_ptr<Decoder> make_gsm_decoder(const SpeexSettings&);
std::unique_ptr<Encoder> make_speex_encoder(const SpeexSettings&);
std::unique_ptr<Decoder> make_speex_decoder(const SpeexSettings&);
std::unique_ptr<Encoder> make_speex_wb_encoder(const SpeexSettings&);
std::unique_ptr<Decoder> make_speex_wb_decoder(const SpeexSettings&);
std::unique_ptr<Encoder> make_g722_encoder(const SpeexSettings&);
std::unique_ptr<Decoder> make_g722_decoder(const SpeexSettings&);
std::unique_ptr<Encoder> make_opus_encoder(const SpeexSettings&);
std::unique_ptr<Decoder> make_opus_decoder(const SpeexSettings&);

}  // namespace kalvane::media
