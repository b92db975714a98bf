/*
 * Builds a tone in samples_, by synthesis or from a file, and plays it by giving the engine a
 * malloc'd copy. Both sources go through Install, which keeps the inherited record pointing at the
 * vector. Start stores the engine's sound id for Stop to use, and loading a file leaves that id
 * alone, so a playing sound can still be stopped afterwards.
 */
#include "audio/Ringer.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "audio/ToneFile.h"

namespace {

constexpr double kSampleRate = 8000.0;
constexpr double kAmplitude = 13106.8;  // 0.4 of full scale

}  // namespace

Ringer::Ringer() : iaxc_sound{} {}

void Ringer::Install(std::vector<short> samples, int repeats) {
  samples_ = std::move(samples);
  data = samples_.empty() ? nullptr : samples_.data();
  len = static_cast<long>(samples_.size());
  repeat = repeats;
}

void Ringer::Init(int f1, int f2, int toneLength, int bufferLength, int repeats) {
  // bufferLength is raised to 0 first because std::clamp needs its lower bound not above its
  // upper.
  bufferLength = std::max(bufferLength, 0);
  toneLength = std::clamp(toneLength, 0, bufferLength);
  std::vector<short> samples(static_cast<size_t>(bufferLength), 0);
  for (int j = 0; j < toneLength; ++j) {
    const auto component = [j](int f) {
      // Half the angle of a usual sine: f = 880 gives 440 Hz. Two components peak near 26212,
      // within a short.
      return static_cast<short>(std::sin(j * static_cast<double>(f) * M_PI / kSampleRate) *
                                kAmplitude);
    };
    samples[static_cast<size_t>(j)] = static_cast<short>(component(f1) + component(f2));
  }
  *static_cast<iaxc_sound*>(this) = iaxc_sound{};
  Install(std::move(samples), repeats);
}

void Ringer::LoadTone(wxString path, int repeats) {
  if (path.empty()) return;
  wxString error;
  std::optional<std::vector<short>> pass = tones::ReadToneFile(path, error);
  if (!pass) {
    wxLogError("%s", error);  // the old tone stays
    return;
  }
  Install(std::move(*pass), repeats);
}

int Ringer::Start(int ring) {
  id = 0;  // nothing plays unless the engine takes the copy
  if (len <= 0 || data == nullptr) return id;
  const size_t bytes = static_cast<size_t>(len) * sizeof(short);
  auto* copy = static_cast<short*>(std::malloc(bytes));
  if (!copy) {
    wxLogError(_("Not enough memory to play a tone."));
    return id;
  }
  std::memcpy(copy, data, bytes);
  iaxc_sound handed{};
  handed.data = copy;
  handed.len = len;
  handed.malloced = 1;
  handed.repeat = repeat;
  const int started = iaxc_play_sound(&handed, ring);
  if (started <= 0) {
    std::free(copy);  // refused (no engine running): the copy is still ours
    return id;
  }
  id = started;
  return id;
}

void Ringer::Stop() { iaxc_stop_sound(id); }

void PreviewTone(Ringer& tone, const wxString& path, int repeats) {
  // Zero repeats gives one pass; the second load can't disturb it, since Start handed over a copy.
  tone.LoadTone(path, 0);
  tone.Start(1);
  tone.LoadTone(path, repeats);
}
