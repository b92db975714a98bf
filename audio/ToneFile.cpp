/*
 * Reads a tone file into 16-bit mono samples at 8000 per second, with as much silence after the
 * sound. ReadToneFile tries the sound library first; what it opens goes through ToToneSamples for
 * mixing and resampling, while a file without a known header goes to ReadRaw. A refused file
 * leaves a translated message in `error` and returns no value, which Ringer::LoadTone logs while
 * keeping its old tone.
 */
#include "audio/ToneFile.h"

#include <sndfile.h>
#include <speex/speex_resampler.h>
#include <wx/file.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>

namespace tones {
namespace {

// Must equal the rate Ringer's samples play at, or tones change pitch and length.
constexpr int kToneRate = 8000;

struct CloseSoundFile {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
struct DestroyResampler {
  void operator()(SpeexResamplerState* state) const { speex_resampler_destroy(state); }
};

// Clamps first because decoded or resampled floats can pass full scale and would not fit a short:
// 1.2 gives 32767, 0.5 gives 16384.
short ToSample(float value) {
  return static_cast<short>(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
}

// Headerless samples, read as they stand into the first half of a pass
// as long in samples as the file is in bytes (the rest is silence).
std::optional<std::vector<short>> ReadRaw(const wxString& path, wxString& error) {
  wxLogNull quiet;  // the error below says it once
  wxFile file;
  if (!wxFile::Exists(path) || !file.Open(path)) {
    error = wxString::Format(_("The tone file \"%s\" cannot be opened."), path);
    return std::nullopt;
  }
  const wxFileOffset bytes = file.Length();
  if (bytes == wxInvalidOffset) {
    error = wxString::Format(_("Can't determine the length of the tone file \"%s\"."), path);
    return std::nullopt;
  }
  // Two bytes make a sample, so this allows kMaxToneSamples of sound, the same limit as for
  // decoded files.
  if (bytes > 2 * kMaxToneSamples) {
    error = wxString::Format(_("The tone file \"%s\" is too long to be a tone."), path);
    return std::nullopt;
  }
  std::vector<short> pass;
  try {
    // One sample per byte: a 16000-byte file gets 16000 samples, of which the read fills the first
    // 8000 and the zeros stay as silence.
    pass.assign(static_cast<std::size_t>(bytes), 0);
  } catch (const std::bad_alloc&) {
    error = wxString::Format(_("Not enough memory for the tone file \"%s\"."), path);
    return std::nullopt;
  }
  if (bytes > 0 && file.Read(pass.data(), static_cast<std::size_t>(bytes)) == wxInvalidOffset) {
    error = wxString::Format(_("The tone file \"%s\" cannot be read."), path);
    return std::nullopt;
  }
  return pass;
}

// The first bytes of the containers the library reads.
bool LooksLikeSoundFile(const wxString& path) {
  wxLogNull quiet;
  wxFile file;
  char magic[4] = {};
  // False also for a missing or very short file; ReadToneFile then passes it to ReadRaw, which
  // reports the missing one.
  if (!wxFile::Exists(path) || !file.Open(path) || file.Read(magic, 4) != 4) return false;
  const std::string head(magic, 4);
  return head == "RIFF" || head == "RIFX" || head == "OggS" || head == "fLaC" || head == "FORM" ||
         head == ".snd";
}

}  // namespace

std::vector<short> ToToneSamples(const std::vector<float>& interleaved, int channels, int rate) {
  if (channels <= 0 || rate <= 0) return {};
  const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
  std::vector<float> mono(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0;
    for (int c = 0; c < channels; ++c) sum += interleaved[f * channels + c];
    mono[f] = sum / static_cast<float>(channels);
  }
  std::vector<short> out;
  if (rate == kToneRate) {
    out.reserve(frames);
    for (float v : mono) out.push_back(ToSample(v));
    return out;
  }
  int err = 0;
  std::unique_ptr<SpeexResamplerState, DestroyResampler> resampler(speex_resampler_init(
      1, static_cast<spx_uint32_t>(rate), kToneRate, SPEEX_RESAMPLER_QUALITY_DESKTOP, &err));
  if (!resampler || err != RESAMPLER_ERR_SUCCESS) return {};
  // Drops the filter's leading delay, so the tone starts at the first output sample; the padding
  // below pushes its end out.
  speex_resampler_skip_zeros(resampler.get());
  // Room for the whole tone, and the resampler's delay flushed with silence.
  const std::size_t latency =
      static_cast<std::size_t>(speex_resampler_get_input_latency(resampler.get()));
  mono.resize(mono.size() + latency, 0.0f);
  // One second at 44100 Hz needs 8000 samples; the latency padding and 16 spare leave room for
  // rounding.
  std::vector<float> resampled(mono.size() * kToneRate / static_cast<std::size_t>(rate) + 16);
  spx_uint32_t in = static_cast<spx_uint32_t>(mono.size());
  spx_uint32_t made = static_cast<spx_uint32_t>(resampled.size());
  // On return `in` holds the samples consumed and `made` those written, which may be fewer than
  // the room given.
  speex_resampler_process_float(resampler.get(), 0, mono.data(), &in, resampled.data(), &made);
  // Counts real frames only, so output from the padding is cut off.
  const std::size_t wanted = frames * kToneRate / static_cast<std::size_t>(rate);
  resampled.resize(std::min<std::size_t>(made, wanted));
  out.reserve(resampled.size());
  for (float v : resampled) out.push_back(ToSample(v));
  return out;
}

std::optional<std::vector<short>> ReadToneFile(const wxString& path, wxString& error) {
  SF_INFO info{};
  std::unique_ptr<SNDFILE, CloseSoundFile> file(sf_open(path.utf8_str(), SFM_READ, &info));
  if (!file) {
    if (LooksLikeSoundFile(path)) {  // a sound file, but a broken one: no noise from it
      error = wxString::Format(_("The tone file \"%s\" is damaged or of an unknown kind: %s"), path,
                               wxString::FromUTF8(sf_strerror(nullptr)));
      return std::nullopt;
    }
    return ReadRaw(path, error);  // no header: raw samples
  }
  if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
    error = wxString::Format(_("The tone file \"%s\" holds no usable sound."), path);
    return std::nullopt;
  }
  // Checked from the header before anything is allocated: 96000 frames at 48000 Hz are 2 seconds,
  // or 16000 samples.
  const double seconds = static_cast<double>(info.frames) / info.samplerate;
  if (seconds * kToneRate > kMaxToneSamples) {
    error = wxString::Format(_("The tone file \"%s\" is too long to be a tone."), path);
    return std::nullopt;
  }
  std::vector<float> interleaved;
  try {
    interleaved.resize(static_cast<std::size_t>(info.frames) * info.channels);
  } catch (const std::bad_alloc&) {
    error = wxString::Format(_("Not enough memory for the tone file \"%s\"."), path);
    return std::nullopt;
  }
  const sf_count_t got = sf_readf_float(file.get(), interleaved.data(), info.frames);
  if (got < 0) {
    error = wxString::Format(_("The tone file \"%s\" cannot be read."), path);
    return std::nullopt;
  }
  // Fewer frames may arrive than the header promised; the rest must not count as sound.
  interleaved.resize(static_cast<std::size_t>(got) * info.channels);
  std::vector<short> pass = ToToneSamples(interleaved, info.channels, info.samplerate);
  pass.resize(pass.size() * 2, 0);  // the sound, then as much silence
  return pass;
}

// Label and patterns alternate between bars, so a translated label must hold no bar.
wxString ToneFileWildcard() {
  return _("Sound files (*.wav, *.ogg, *.flac, *.raw)") +
         "|*.wav;*.WAV;*.ogg;*.OGG;*.oga;*.opus;*.flac;*.FLAC;*.raw;*.sln;*.pcm|" + _("All files") +
         "|*";
}

}  // namespace tones
