// CPU time per second of call for each codec: the engine's whole per-call
// media work (input filters, encode, jitter buffer, decode) beside the raw
// cost of the codec library on the same audio, and their ratio.
//
//   codec_cpu_bench [--seconds N]
#include <gsm.h>
#include <speex/speex.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_codecs.h"
#include "iaxc.h"
#include "media/call_media.h"
#include "media/codec.h"
#include "media/g711.h"
#include "media/input_processor.h"
#include "signals.h"

using namespace kalvane::media;

namespace {

// CPU time of the calling thread only, so sleeping and other processes do not count. Work handed
// to another thread would be missed.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

double measure(const std::function<void()>& work) {
  const double start = cpu_seconds();
  work();
  return cpu_seconds() - start;
}

// The library alone: encode and decode every frame, nothing else.
double raw_cost(int format, const std::vector<int16_t>& pcm) {
  const size_t frames = pcm.size() / kFrameSamples;
  std::vector<int16_t> out(kFrameSamples);
  uint8_t buf[1500];
  volatile int sink = 0;
  switch (format) {
    case IAXC_FORMAT_GSM: {
      gsm enc = gsm_create(), dec = gsm_create();
      const double t = measure([&] {
        for (size_t f = 0; f < frames; ++f) {
          gsm_encode(enc, const_cast<gsm_signal*>(pcm.data() + f * kFrameSamples), buf);
          gsm_decode(dec, buf, out.data());
          sink = sink + out[0];
        }
      });
      gsm_destroy(enc);
      gsm_destroy(dec);
      return t;
    }
    case IAXC_FORMAT_SPEEX: {
      void* enc = speex_encoder_init(&speex_nb_mode);
      void* dec = speex_decoder_init(&speex_nb_mode);
      spx_int32_t complexity = 3, enh = 1;
      speex_encoder_ctl(enc, SPEEX_SET_COMPLEXITY, &complexity);
      speex_decoder_ctl(dec, SPEEX_SET_ENH, &enh);
      SpeexBits bits;
      speex_bits_init(&bits);
      const double t = measure([&] {
        for (size_t f = 0; f < frames; ++f) {
          speex_bits_reset(&bits);
          speex_encode_int(enc, const_cast<spx_int16_t*>(pcm.data() + f * kFrameSamples), &bits);
          const int n = speex_bits_write(&bits, reinterpret_cast<char*>(buf), sizeof buf);
          speex_bits_read_from(&bits, reinterpret_cast<char*>(buf), n);
          speex_decode_int(dec, &bits, out.data());
          sink = sink + out[0];
        }
      });
      speex_bits_destroy(&bits);
      speex_encoder_destroy(enc);
      speex_decoder_destroy(dec);
      return t;
    }
    case IAXC_FORMAT_G722:
    case IAXC_FORMAT_SPEEX16:
    case IAXC_FORMAT_OPUS: {
      // The wideband libraries through our thin codec objects.
      const CodecInfo* c = find_codec(format);
      auto enc = c->make_encoder(SpeexSettings{});
      auto dec = c->make_decoder(SpeexSettings{});
      const size_t frame = frame_samples(c->rate);
      std::vector<int16_t> decoded;
      decoded.reserve(4 * frame);
      return measure([&] {
        for (size_t f = 0; (f + 1) * frame <= pcm.size(); ++f) {
          const size_t n = enc->encode(pcm.data() + f * frame, buf, sizeof buf);
          decoded.clear();
          dec->decode(buf, n, decoded);
          sink = sink + (decoded.empty() ? 0 : decoded[0]);
        }
      });
    }
    default: {
      // G.711 is our own: its "library" is the table lookup itself.
      const bool ulaw = format == IAXC_FORMAT_ULAW;
      return measure([&] {
        for (size_t f = 0; f < frames; ++f) {
          for (size_t i = 0; i < kFrameSamples; ++i) {
            const int16_t s = pcm[f * kFrameSamples + i];
            out[i] = ulaw ? g711::ulaw_to_linear(g711::linear_to_ulaw(s))
                          : g711::alaw_to_linear(g711::linear_to_alaw(s));
          }
          sink = sink + out[0];
        }
      });
    }
  }
}

// The engine's per-call work for the same audio: the microphone filters, the
// encoder, and the receive side (jitter buffer, decoder) fed with the frames.
double engine_cost(int format, const std::vector<int16_t>& pcm, int filters) {
  CallMedia call(format, SpeexSettings{});
  const size_t frame = frame_samples(call.rate());
  const size_t frames = pcm.size() / frame;
  InputProcessor input;
  input.configure(filters, -99.0f, call.rate());
  AnyFrame played{}, mic{}, out{};
  uint8_t buf[1500];
  return measure([&] {
    for (size_t f = 0; f < frames; ++f) {
      std::copy(pcm.begin() + f * frame, pcm.begin() + (f + 1) * frame, mic.begin());
      input.process(mic.data(), played.data(), 1.0f);
      const size_t n = call.encode(mic.data(), buf, sizeof buf);
      const int64_t now = 1000000 + 20 * static_cast<int64_t>(f);
      call.receive(format, static_cast<uint32_t>(20 * f), buf, n, now);
      call.playout(now, out.data());
      played = out;
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  for (int i = 1; i + 1 < argc; ++i)
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atoi(argv[i + 1]);
  if (seconds < 1) seconds = 1;
  const auto speech = test::vowel(static_cast<size_t>(8000) * seconds);
  const auto wide = test::vowel(static_cast<size_t>(16000) * seconds, 8000, 16000);
  const int default_filters = IAXC_FILTER_DENOISE | IAXC_FILTER_AAGC | IAXC_FILTER_CN;
  std::printf("CPU per second of call, %d s of speech, one core\n", seconds);
  std::printf("%-7s %14s %18s %22s %9s %9s\n", "codec", "library ms/s", "engine ms/s (no f.)",
              "engine ms/s (default f.)", "ratio", "ratio f.");
  for (const auto& c : bench::kCodecs) {
    const auto& pcm = codec_rate(c.format) == 16000 ? wide : speech;
    const double raw = raw_cost(c.format, pcm) * 1000 / seconds;
    const double bare = engine_cost(c.format, pcm, 0) * 1000 / seconds;
    const double full = engine_cost(c.format, pcm, default_filters) * 1000 / seconds;
    std::printf("%-7s %14.3f %18.3f %22.3f %9.2f %9.2f\n", c.name, raw, bare, full, bare / raw,
                full / raw);
  }
  const auto filters_only = [&](int mask) {
    InputProcessor p;
    p.configure(mask, mask ? -99.0f : 1.0f);
    Frame played{}, mic{};
    return measure([&] {
             for (size_t f = 0; f + 1 < speech.size() / kFrameSamples; ++f) {
               std::copy(speech.begin() + f * kFrameSamples,
                         speech.begin() + (f + 1) * kFrameSamples, mic.begin());
               p.process(mic, played, 1.0f);
             }
           }) *
           1000 / seconds;
  };
  std::printf(
      "filters alone ms/s: denoise %.3f, digital AGC %.3f, echo %.3f, all %.3f\n",
      filters_only(IAXC_FILTER_DENOISE), filters_only(IAXC_FILTER_AGC),
      filters_only(IAXC_FILTER_ECHO),
      filters_only(IAXC_FILTER_DENOISE | IAXC_FILTER_AGC | IAXC_FILTER_ECHO | IAXC_FILTER_AAGC));
  return 0;
}
